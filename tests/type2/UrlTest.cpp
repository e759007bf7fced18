/*
 * Tests the URL module: turning paths and URLs into escaped file or scheme URLs, decoding file
 * URLs back to paths, the quoted-text and summary forms, and fetching over file and HTTP. The
 * UrlFiles fixture runs each test in a fresh temporary directory, then restores the working
 * directory, resets HOME and removes any files it put in the resources directory. LoopbackServer
 * answers HTTP on a background thread, so redirects, 404s and concurrent fetches are checked
 * locally. fetch wraps ZelUrl_fetch with sentinel outputs and captured stderr, so a failure can be
 * seen to leave the outputs alone and log a message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Type2Support.h"
#include "type/url/ZelUrl.h"

namespace fs = std::filesystem;
using type2::take;
using type2::takeText;

namespace {

// Gives the normalised URL as a std::string; takeText disposes of the registered text the module
// returns.
std::string normalize(const char *url, bool isSave = false) { return takeText(ZelUrl_normalize(url, isSave)); }

// Runs the test body in a fresh temporary working directory (and HOME).
class UrlFiles : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array, and its
    // filled form becomes the directory. The old working directory and HOME are saved because
    // tests change both.
    void SetUp() override
    {
        char pattern[] = "/tmp/zel-url-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_NE(getcwd(previousDirectory, sizeof previousDirectory), nullptr);
        ASSERT_EQ(chdir(directory.c_str()), 0);
        const char *home = std::getenv("HOME");
        // An unset HOME is saved as empty, so TearDown sets HOME to an empty value rather than
        // leaving it unset.
        previousHome = home ? home : "";
    }
    void TearDown() override
    {
        // The working directory is restored before the temporary tree is removed. The resources
        // directory itself is removed only if this fixture created it, and fs::remove leaves it in
        // place if it is not empty.
        EXPECT_EQ(chdir(previousDirectory), 0);
        setenv("HOME", previousHome.c_str(), 1);
        fs::remove_all(directory);
        for (const fs::path &path : created)
            fs::remove(path);
        if (createdResources)
            fs::remove(resources);
    }

    static void write(const fs::path &path, const std::string &content)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the caller's next line reads it.
        std::ofstream(path, std::ios::binary) << content;
    }

    // The application's resources directory, made if the build tree has none yet.
    fs::path resourcesDirectory()
    {
        std::string found = zel::url::resourcesDirectory();
        // When the module finds no resources directory, one is made at ../share/composition-app
        // beside the running executable and the module is asked again. createdResources records
        // whether it was made, so TearDown removes only what it made.
        if (found.empty()) {
            resources = fs::canonical("/proc/self/exe").parent_path() / "../share/composition-app";
            createdResources = fs::create_directories(resources);
            found = zel::url::resourcesDirectory();
        }
        return found;
    }

    // A file that exists only in the resources directory.
    std::string resourceFile(const std::string &name)
    {
        fs::path path = resourcesDirectory() / name;
        write(path, "in resources");
        // The file lies outside the temporary directory, so it is recorded for TearDown to delete.
        created.push_back(path);
        return path;
    }

    std::string directory;
    char previousDirectory[4096];
    std::string previousHome;
    std::vector<fs::path> created;
    fs::path resources;
    bool createdResources = false;
};

TEST_F(UrlFiles, NormalisesSchemesAbsoluteAndHomePaths)
{
    setenv("HOME", "/Users/me", 1);
    // Absolute paths become file URLs: a space becomes %20, and the listed punctuation and %
    // become lowercase hex. Bytes 0x01 and 0x1f are escaped, while 0x7f and higher bytes pass
    // through. A scheme URL keeps its text. In both forms only one trailing slash is dropped.
    const struct {
        const char *url, *expected;
    } cases[] = {
        {"http://example.com/a/b.png", "http://example.com/a/b.png"},
        {"x-y.z://a", "x-y.z://a"},
        {"http://example.com/dir/", "http://example.com/dir"},  // one trailing slash goes
        {"/tmp/a b#1.png", "file:///tmp/a%20b%231.png"},
        {"/tmp/dir/", "file:///tmp/dir"},
        {"/tmp/dir//", "file:///tmp/dir/"},
        {"~/pic.png", "file:///Users/me/pic.png"},
        {"/a$&+,:;=?@#%b", "file:///a%24%26%2b%2c%3a%3b%3d%3f%40%23%25b"},
        {"/ctl\x01\x1f\x7f", "file:///ctl%01%1f\x7f"},
        {"/%", "file:///%25"},
        {"/caf\xc3\xa9\xff", "file:///caf\xc3\xa9\xff"},  // other bytes, valid UTF-8 or not, unchanged
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalize(c.url), c.expected) << c.url;

    setenv("HOME", "/home/a b", 1);
    EXPECT_EQ(normalize("~/x"), "file:///home/a%20b/x");
    unsetenv("HOME");
    EXPECT_EQ(normalize("~/x"), "file:///x");

    // Only the final space grows the result, by two bytes, so the whole 100000-byte path must come
    // through escaped.
    const std::string longPath = "/" + std::string(100000, 'a') + " ";
    EXPECT_EQ(normalize(longPath.c_str()), "file:///" + std::string(100000, 'a') + "%20");
}

TEST_F(UrlFiles, RelativePathInTheWorkingDirectory)
{
    write("pic.png", "here");
    // A relative path resolves against the working directory, which is the fixture's temporary
    // directory.
    EXPECT_EQ(normalize("pic.png"), "file://" + directory + "/pic.png");
    // "a://b" has no scheme (a scheme needs two characters): a relative path.
    EXPECT_TRUE(ZelUrl_isRelativePath("a://b"));
    // With "a:/b" present, the colon is escaped as %3a and the doubled slash is kept as written.
    fs::create_directory("a:");
    write("a:/b", "");
    EXPECT_EQ(normalize("a://b"), "file://" + directory + "/a%3a//b");
    // A directory is found too.
    fs::create_directory("sub dir");
    // As with absolute paths, the trailing slash goes and the space is escaped.
    EXPECT_EQ(normalize("sub dir/"), "file://" + directory + "/sub%20dir");
}

TEST_F(UrlFiles, RelativePathFallsBackToTheResourcesDirectory)
{
    // The pid keeps the name unique, because the resources directory is shared outside the
    // temporary directory.
    const std::string name = "zel-url-test-" + std::to_string(getpid()) + ".png";
    const std::string inResources = resourceFile(name);
    // The expected prefix is built from the created file's own parent, so it spells the resources
    // directory the way the module reported it.
    const std::string resourcesUrl = "file://" + fs::path(inResources).parent_path().string();
    EXPECT_EQ(normalize(name.c_str()), resourcesUrl + "/" + name);
    // A path for saving stays in the working directory.
    EXPECT_EQ(normalize(name.c_str(), true), "file://" + directory + "/" + name);
    // Found in both: the working directory wins.
    write(name, "here");
    EXPECT_EQ(normalize(name.c_str()), "file://" + directory + "/" + name);
    // Found nowhere: the resources directory, where the program's own files live.
    EXPECT_EQ(normalize("nowhere.png"), resourcesUrl + "/nowhere.png");
}

TEST(Url, PosixPathAndRelativeTest)
{
    // Incomplete escapes such as "%2" and "%" stay literal. Hex digits of either case decode, so
    // "%41%4a%4A" gives "AJJ".
    const struct {
        const char *url, *path;
    } paths[] = {
        {"file:///a%20b", "/a b"}, {"file:///a%2", "/a%2"}, {"file:///a%", "/a%"}, {"file:///%41%4a%4A", "/AJJ"},
        {"file:///x%zz1", "/x"},  // non-digits count as 0: the zero byte ends the text
        {"file://", ""},
    };
    for (const auto &c : paths)
        EXPECT_EQ(takeText(ZelUrl_getPosixPath(c.url)), std::string(c.path)) << c.url;
    // A URL with any other scheme, or null, has no POSIX path and gives null.
    EXPECT_EQ(ZelUrl_getPosixPath("http://example.com/a"), nullptr);
    EXPECT_EQ(ZelUrl_getPosixPath(nullptr), nullptr);

    for (const char *url : {"", "/a", "~/a", "http://x/y", "x-y.z://a"})
        EXPECT_FALSE(ZelUrl_isRelativePath(url)) << url;
    EXPECT_FALSE(ZelUrl_isRelativePath(nullptr));
    for (const char *url : {"a/b", "pic.png", "a://b", "1http://x"})
        EXPECT_TRUE(ZelUrl_isRelativePath(url)) << url;

    EXPECT_EQ(takeText(ZelUrl_escapePosixPath("/a b%")), "/a%20b%25");
}

TEST(Url, ContractForms)
{
    // makeFromString reads a JSON string and drops its quotes. getString writes JSON back with
    // each slash escaped as \/. A non-string value such as "12" reads as empty text.
    ZelUrl url = ZelUrl_makeFromString("\"http://example.com/a\"");
    EXPECT_STREQ(url, "http://example.com/a");
    EXPECT_EQ(take(ZelUrl_getString(url)), "\"http:\\/\\/example.com\\/a\"");
    type2::dispose(url);
    EXPECT_EQ(takeText(ZelUrl_makeFromString("12")), "");
    EXPECT_EQ(take(ZelUrl_getString(nullptr)), "\"\"");
    const std::string longUrl = "http://example.com/" + std::string(100, 'x');
    // The summary must start with the URL's beginning and be shorter than the URL itself.
    const std::string summary = take(ZelUrl_getSummary(longUrl.c_str()));
    EXPECT_EQ(summary.rfind("http://example.com/xxx", 0), 0u);
    EXPECT_LT(summary.size(), longUrl.size());
}

// A loopback HTTP server for one test: "/data" answers with a body,
// "/redirect" sends the client to "/data", anything else is 404.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string body) : body(std::move(body))
    {
        // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads
        // back. If any step fails, the constructor returns with port still 0 and starts no thread,
        // which the tests check.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        // stopping is set first, so the serve loop sees it within one 50 ms poll. The thread is
        // joined before the listener is closed, so it never polls a closed descriptor.
        stopping = true;
        if (thread.joinable())
            thread.join();
        close(listener);
    }
    std::string url(const char *path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int port = 0;

private:
    void serve()
    {
        // Connections are served one at a time. Each request is read until the blank line that
        // ends the headers, or until the peer stops sending. Only the start of the request line
        // picks the reply. Each reply says Connection: close, and the socket is closed after it.
        while (!stopping) {
            pollfd ready{listener, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            std::string response;
            if (request.rfind("GET /data ", 0) == 0)
                response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
            else if (request.rfind("GET /redirect ", 0) == 0)
                response = "HTTP/1.1 302 Found\r\nLocation: /data\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            else
                response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // MSG_NOSIGNAL stops a client that has hung up from raising SIGPIPE in the test
            // process.
            send(client, response.data(), response.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    std::string body;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

struct Fetched {
    bool ok;
    void *data;
    unsigned int length;
    std::string log;
};

Fetched fetch(const std::string &url)
{
    // Sentinels show that a failed fetch leaves the caller's data untouched.
    Fetched f{false, reinterpret_cast<void *>(0x1), 12345u, {}};
    // stderr is captured around the call, so the error text ZelUrl_fetch prints can be matched.
    testing::internal::CaptureStderr();
    f.ok = ZelUrl_fetch(url.c_str(), &f.data, &f.length) != 0;
    f.log = testing::internal::GetCapturedStderr();
    return f;
}

TEST_F(UrlFiles, FetchesFilesAndReportsFailures)
{
    // The content holds a zero byte and 0xff, so the reported length, not a terminator, must bound
    // the data.
    const std::string content("binary\0data\xff", 12);
    write("blob.bin", content);
    Fetched f = fetch("file://" + directory + "/blob.bin");
    ASSERT_TRUE(f.ok) << f.log;
    ASSERT_EQ(f.length, content.size());
    EXPECT_EQ(std::string(static_cast<char *>(f.data), f.length), content);
    EXPECT_EQ(static_cast<char *>(f.data)[f.length], '\0');  // a zero byte kept after the data
    // The caller owns the fetched block and frees it with std::free.
    std::free(f.data);

    // A relative path is normalised first.
    f = fetch("blob.bin");
    ASSERT_TRUE(f.ok) << f.log;
    EXPECT_EQ(f.length, content.size());
    std::free(f.data);

    // An empty file (and, with this libcurl, a directory) delivers no bytes: success, no block.
    write("empty", "");
    fs::create_directory("folder");
    for (const char *name : {"empty", "folder"}) {
        f = fetch("file://" + directory + "/" + name);
        EXPECT_TRUE(f.ok) << name << ": " << f.log;
        EXPECT_EQ(f.data, nullptr) << name;
        EXPECT_EQ(f.length, 0u) << name;
    }

    // This is a plain path containing a space. The logged URL shows it was normalised and escaped
    // before the read failed, and the sentinels show the outputs were not written.
    f = fetch(directory + "/missing file.png");
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.data, reinterpret_cast<void *>(0x1));
    EXPECT_EQ(f.length, 12345u);
    EXPECT_NE(f.log.find("Error: Could not read path: \"file://" + directory + "/missing%20file.png\""),
              std::string::npos)
        << f.log;
}

TEST(UrlFetch, OverLoopbackHttp)
{
    LoopbackServer server("hello over http");
    ASSERT_NE(server.port, 0);
    Fetched f = fetch(server.url("/redirect"));  // redirects are followed
    ASSERT_TRUE(f.ok) << f.log;
    EXPECT_EQ(std::string(static_cast<char *>(f.data), f.length), "hello over http");
    std::free(f.data);

    // A 404 is still a completed transfer: success with its (empty) body.
    f = fetch(server.url("/nothing"));
    EXPECT_TRUE(f.ok) << f.log;
    EXPECT_EQ(f.length, 0u);

    // The test expects nothing to listen on loopback port 1, so the connection fails and curl's
    // error 7 appears in the log.
    f = fetch("http://127.0.0.1:1/");
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.length, 12345u);
    EXPECT_NE(f.log.find("Error: cURL request failed: Couldn't connect to server (7)"), std::string::npos) << f.log;
}

TEST(UrlFetch, SeveralThreadsAtOnce)
{
    LoopbackServer server("shared");
    ASSERT_NE(server.port, 0);
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    // Four threads fetch at once. The server handles them one by one, and the others wait in its
    // listen backlog of 4. Each thread must receive all six bytes.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            void *data = nullptr;
            unsigned int length = 0;
            if (ZelUrl_fetch(server.url("/data").c_str(), &data, &length) && length == 6 &&
                std::memcmp(data, "shared", 6) == 0)
                ++succeeded;
            // data starts as null, so freeing it after a failed fetch is a no-op.
            std::free(data);
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(succeeded, 4);
}

}  // namespace
