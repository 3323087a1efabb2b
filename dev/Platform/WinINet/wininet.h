// WinINet stand-in: synchronous HTTP client handles over libcurl, with the calls,
// flags and error codes that the engine's HTTP connection uses.
//
// Handles form a tree: a session (InternetOpenA) holds connections
// (InternetConnectA), a connection holds requests (HttpOpenRequestA). Closing a
// handle closes everything below it. Every session keeps one cookie store and one
// pool of kept-alive sockets for all of its requests. InternetConnectA only records
// where to go; the network is first touched by HttpSendRequestA. Failures leave
// their reason in GetLastError.
//
// A session opened with INTERNET_FLAG_ASYNC never waits: HttpSendRequestA,
// InternetQueryDataAvailable and InternetReadFile move the transfer on with what
// the sockets hold and answer ERROR_IO_PENDING for what has not come yet; the caller
// asks again later (a program asks once a frame, so a slow service never holds it
// up). InternetQueryDataAvailable then also tells when a pending send's answer
// head has come. The time-outs bound the exchange all the same.
#pragma once

#include "Win32/Base.h"
#include "Win32/Process.h" // GetLastError

typedef void *HINTERNET;
typedef uint16_t INTERNET_PORT;
typedef uintptr_t DWORD_PTR;
typedef DWORD *LPDWORD;

// InternetOpenA access types. The direct type ignores proxy settings of the
// environment; the pre-configured one takes them from it (http_proxy and friends).
#define INTERNET_OPEN_TYPE_PRECONFIG 0u
#define INTERNET_OPEN_TYPE_DIRECT 1u

#define INTERNET_INVALID_PORT_NUMBER 0u // the service's default port
#define INTERNET_DEFAULT_HTTP_PORT 80u
#define INTERNET_DEFAULT_HTTPS_PORT 443u
#define INTERNET_SERVICE_HTTP 3u

#define INTERNET_FLAG_SECURE 0x00800000u       // HttpOpenRequestA: TLS, with the peer verified
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u // nothing is cached here anyway
#define INTERNET_FLAG_ASYNC 0x10000000u        // InternetOpenA: calls never wait (above)

// InternetSetOptionA, a DWORD of milliseconds; a handle without a value of its own
// takes the nearest one set above it (0 clears a handle's own value). The connect time-out bounds making a socket;
// the receive time-out bounds the whole exchange, from the send to the last byte of
// the answer, so no call waits longer than it.
#define INTERNET_OPTION_CONNECT_TIMEOUT 2u
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6u

// HttpQueryInfoA: the answer's status code as a DWORD.
#define HTTP_QUERY_STATUS_CODE 19u
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87u
#endif
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_IO_PENDING 997u
#define ERROR_INTERNET_TIMEOUT 12002u
#define ERROR_INTERNET_INTERNAL_ERROR 12004u
#define ERROR_INTERNET_INVALID_URL 12005u
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007u
#define ERROR_INTERNET_INVALID_OPTION 12009u
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018u
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019u
#define ERROR_INTERNET_CANNOT_CONNECT 12029u
#define ERROR_INTERNET_CONNECTION_ABORTED 12030u
#define ERROR_INTERNET_CONNECTION_RESET 12031u
#define ERROR_HTTP_HEADER_NOT_FOUND 12150u
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152u
#define ERROR_INTERNET_SECURE_FAILURE 12175u

HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass, DWORD flags);
// `server` is a host name, an IPv4 address or an IPv6 address (bracketed or not);
// anything else fails with ERROR_INTERNET_INVALID_URL.
HINTERNET InternetConnectA(HINTERNET session, LPCSTR server, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
// `object` is the path after the host, with or without its leading '/'; blanks and
// control characters in it fail with ERROR_INTERNET_INVALID_URL.
HINTERNET HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR referrer,
                           LPCSTR *accept_types, DWORD flags, DWORD_PTR context);
// Sends the request with the extra header lines (CR LF or LF apart; a length of
// 0xFFFFFFFF means up to the NUL) and the body, then waits for the answer's status
// line and headers (asynchronous: ERROR_IO_PENDING until they have come).
// Redirections are not followed. A request is sent once.
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length);
// Waits until `to_read` bytes of the answer's body have come or the answer ended,
// then copies what there is (asynchronous: what has come, ERROR_IO_PENDING when
// nothing has). TRUE with 0 bytes read means the end; FALSE means the answer broke
// off (time-out, reset, a body shorter than announced).
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD to_read, LPDWORD bytes_read);
// Waits until some of the body has come or the answer ended; *available is what a
// read would get at once (0 at the end). Asynchronous: ERROR_IO_PENDING until the
// head and then some of the body (or the end) have come.
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD available, DWORD flags, DWORD_PTR context);
BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD index);
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length);
BOOL InternetCloseHandle(HINTERNET handle);
