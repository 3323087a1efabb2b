// What the programs that load the service share of libcurl: the answer's body
// collected, the form's headers, and the transfers of a multi handle that ended.
#pragma once

#include <curl/curl.h>

#include <string>

namespace load_curl {

// A write callback that appends the body to the std::string it is given.
inline size_t append_body(char *data, size_t size, size_t n, void *out) {
    static_cast<std::string *>(out)->append(data, size * n);
    return size * n;
}

// The headers of a form post as the game sends it (no "Expect: 100-continue").
inline curl_slist *form_headers() {
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    return curl_slist_append(headers, "Expect:");
}

// Hands each transfer of `multi` that has ended to `done(owner, message)`, removed
// from the multi handle; `owner` is what its CURLOPT_PRIVATE names.
template <class Owner, class Done> void take_ended(CURLM *multi, Done done) {
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        Owner *owner = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&owner));
        curl_multi_remove_handle(multi, m->easy_handle);
        done(owner, m);
    }
}

} // namespace load_curl
