// Fetching the content behind a URL with libcurl.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <curl/curl.h>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/url/ZelUrl.h"

namespace {

// libcurl's global state is set up once when the program loads, before any
// fetch (and before any other thread could race to set it up).
struct GlobalInitialiser {
    GlobalInitialiser()
    {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
            ZEL_LOG("Error: cURL initialization failed.");
    }
} globalInitialiser;

// A transfer that cannot connect, or that delivers less than one byte per
// second for this long, is given up so that an unreachable host cannot hold
// an event forever.
constexpr long connectTimeoutSeconds = 30;
constexpr long lowSpeedTimeSeconds = 30;

struct Buffer {
    char *data = nullptr;
    size_t length = 0;  // without the zero byte kept after the data
};

size_t append(char *chunk, size_t size, size_t count, void *userData)
{
    Buffer *buffer = static_cast<Buffer *>(userData);
    const size_t chunkLength = size * count;
    // The caller receives the length as an unsigned 32-bit number.
    if (buffer->length + chunkLength + 1 > UINT32_MAX) {
        ZEL_LOG_IN("ZelUrl_fetch", "Error: the content is larger than 4 GiB.");
        return 0;
    }
    char *grown = static_cast<char *>(std::realloc(buffer->data, buffer->length + chunkLength + 1));
    if (!grown) {
        ZEL_LOG_IN("ZelUrl_fetch", "Error: realloc() returned NULL (out of memory?).");
        return 0;
    }
    buffer->data = grown;
    std::memcpy(buffer->data + buffer->length, chunk, chunkLength);
    buffer->length += chunkLength;
    buffer->data[buffer->length] = '\0';
    return chunkLength;
}

}  // namespace

uint64_t ZelUrl_fetch(ZelUrl url, void **data, unsigned int *length)
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        ZEL_LOG("Error: cURL initialization failed.");
        return 0;
    }
    ZelUrl resolvedUrl = ZelUrl_normalize(url, 0);
    ZelRetainF(resolvedUrl, "ZelUrl", 0, "");

    Buffer buffer;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, resolvedUrl);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lowSpeedTimeSeconds);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        if (result == CURLE_FILE_COULDNT_READ_FILE)
            ZEL_LOG("Error: Could not read path: \"%s\"", resolvedUrl);
        else
            ZEL_LOG("Error: cURL request failed: %s (%d)\n", curl_easy_strerror(result), static_cast<int>(result));
        curl_easy_cleanup(curl);
        std::free(buffer.data);
        ZelReleaseF(resolvedUrl, "ZelUrl", 0, "");
        return 0;
    }
    ZelReleaseF(resolvedUrl, "ZelUrl", 0, "");
    curl_easy_cleanup(curl);
    if (data)
        *data = buffer.data;
    else
        std::free(buffer.data);
    if (length)
        *length = static_cast<unsigned int>(buffer.length);
    return 1;
}

const char ZelUrlFetch__moduleDetails[] =
    "{\"title\":\"ZelUrlFetch\",\"dependencies\":[\"ZelText\",\"ZelUrl\",\"curl\",\"crypto\",\"ssl\",\"z\"]}";
