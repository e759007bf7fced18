/*
 * Tests listLicenses, which writes a fixed heading and then each visible file of a folder under a
 * banner, or a "no license information" line if there is none. listing() collects that output in
 * memory with open_memstream, so the exact text can be compared. The fixture makes a folder per
 * process and removes it after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/Licenses.h"

namespace {

namespace fs = std::filesystem;

std::string listing(const std::string &folder)
{
    char *buffer = nullptr;
    size_t size = 0;
    // After fclose, buffer and size describe every byte written; the buffer belongs to the caller
    // and is freed with free.
    FILE *out = open_memstream(&buffer, &size);
    zel::runtime::listLicenses(folder, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

const std::string heading = "This composition may include software licensed under the following terms:\n\n";

struct LicensesTest : ::testing::Test {
    // The process id in the name keeps runs in parallel processes apart.
    fs::path folder = fs::temp_directory_path() / ("licenses-test-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(LicensesTest, MissingOrEmptyFolderSaysSo)
{
    EXPECT_EQ(listing(""), heading + "(No license information found.)\n");
    EXPECT_EQ(listing((folder / "absent").string()), heading + "(No license information found.)\n");
    // A folder holding only a dot-file still counts as empty.
    std::ofstream(folder / ".hidden") << "skipped";
    EXPECT_EQ(listing(folder.string()), heading + "(No license information found.)\n");
}

TEST_F(LicensesTest, EveryFileIsPrintedUnderItsBanner)
{
    // The whole 5000-byte file must appear, followed by three newlines.
    std::string big(5000, 'L');
    std::ofstream(folder / "libfoo.txt") << big;
    std::ofstream(folder / ".hidden") << "skipped";
    EXPECT_EQ(listing(folder.string()),
              heading + "=== libfoo.txt =====================================================\n\n" + big + "\n\n\n");
}

}  // namespace
