// HTTP connection: the connect, transfer and receive stages over WinINet, their
// failure reports, and the parse of the answer.
#include "Engine/Internet/ConnectionHttp.h"

#include "Core/Config/DataParser.h"
#include "Core/Debug/Log.h"
#include "WinINet/wininet.h"

#include <cstring>
#include <new>

namespace {

const char *const Category = "ConnectionHttp";
const char *const Agent = "Microsoft Internet Explorer";

// Short failure texts that listeners receive as they stand; details such as the system error
// number go to the log.
const char *const TextInternalError = "Internal error";
const char *const TextCannotConnect = "Cannot establish connection";
const char *const TextTransferFailed = "Transfer failed";
const char *const TextCannotReceive = "Cannot receive response";

// Takes the address of the handle so that it is null afterwards; a second close of the same handle
// then does nothing.
void close_handle(HINTERNET *handle) {
    if (*handle) {
        InternetCloseHandle(*handle);
        *handle = nullptr;
    }
}

} // namespace

// Returns null when memory runs out, so the caller has to check the result.
Connection *create_ConnectionHttp() { return new (std::nothrow) ConnectionHttp(); }

ConnectionHttp::ConnectionHttp()
    : _session(nullptr), _connection(nullptr), _request(nullptr), _state(StateIdle), _status(0), _received(0) {}

// The body is wiped here too, because the object may go away between send() and the transfer stage
// that would have wiped it.
ConnectionHttp::~ConnectionHttp() {
    close();
    _body.wipe();
}

void ConnectionHttp::close() {
    // Children go before their parents: the request was opened on the connection, and the
    // connection on the session.
    close_handle(&_request);
    close_handle(&_connection);
    close_handle(&_session);
}

// Empties the answer only. The handles, the state and the error text stay as they are.
void ConnectionHttp::reset() {
    _response.clear();
    _tree.clear();
}

void ConnectionHttp::_store(const AString &host, const AString &object, const AString &headers, const AString &verb) {
    _host = host;
    _object = object;
    _headers = headers;
    _verb = verb;
}

// True only means that the connect stage is scheduled; its outcome arrives through
// on__connection_established. The stage runs from the step timer and reads the strings stored
// here.
bool ConnectionHttp::request(const AString &host, const AString &object, const AString &headers, const AString &verb) {
    _store(host, object, headers, verb);
    _state = StateConnectPending;
    _step_timer.start();
    return true;
}

// Call it once the connect stage has reported. There is a single _state, so an earlier send would
// replace StateConnectPending and the connect stage would not run.
bool ConnectionHttp::send(const AString &body) {
    _body.wipe();
    _body = body;
    _state = StateTransferPending;
    // A successful receive reports _error as its text, so an old failure must not linger here.
    _error.clear();
    _step_timer.start();
    return true;
}

void ConnectionHttp::on_countdown() {
    if (_state == StateConnectPending)
        _connect_stage();
    else if (_state == StateTransferPending)
        _transfer_stage();
}

// Polls one step per frame while an answer is due. The stages only set the state when they finish;
// the next update then finds StateIdle and switches itself off.
void ConnectionHttp::update(int) {
    if (_state == StateIdle)
        active = 0;
    else if (_state == StateAwaitingAnswer)
        _await_step();
    else if (_state == StateReceiving)
        _receive_step();
}

// --- Stages ----------------------------------------------------------------------

const char *ConnectionHttp::_open_handles(bool async) {
    // Handles of an earlier connect that nobody closed would be lost otherwise.
    close();
    // Goes straight to the host without a proxy and keeps answers out of the WinINet cache. In
    // async mode later calls may fail with ERROR_IO_PENDING instead of holding up the frame.
    _session = InternetOpenA(Agent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                             INTERNET_FLAG_NO_CACHE_WRITE | (async ? INTERNET_FLAG_ASYNC : 0));
    if (!_session) {
        Log::warning(Category, "cannot open an internet session (error %u)\n", GetLastError());
        close();
        return TextInternalError;
    }
    DWORD connect_ms = _settings.connect_timeout_ms;
    DWORD total_ms = _settings.timeout_ms;
    // Set on the session before the connection is made, since WinINet handles take over the
    // options of their parent.
    InternetSetOptionA(_session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof(connect_ms));
    InternetSetOptionA(_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &total_ms, sizeof(total_ms));
    _connection = InternetConnectA(_session, _host.text(), _settings.port, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                   0, 0);
    if (!_connection) {
        // The error number is read before close(), whose own calls could replace it.
        Log::warning(Category, "cannot connect to \"%s\" (error %u)\n", _host.text(), GetLastError());
        close();
        return TextCannotConnect;
    }
    return nullptr;
}

// The state becomes idle before listeners are told, so a send() made inside the notification keeps
// its StateTransferPending.
void ConnectionHttp::_connect_stage() {
    _state = StateIdle;
    const char *failure = _open_handles(true);
    if (failure)
        _error = failure;
    // A success passes on whatever text an earlier failure left.
    _report_connected(!failure, _error.text());
}

// Needs an open _connection. `failure` is filled only with SendFailed, which also leaves no
// request open; after SendDone and SendPending the handle stays open for the status and the
// answer.
ConnectionHttp::SendResult ConnectionHttp::_send_request(const AString &body, AString *failure) {
    // A send while an answer was still coming drops that answer's request.
    _close_request();
    DWORD flags = _settings.https ? INTERNET_FLAG_SECURE : 0;
    _request = HttpOpenRequestA(_connection, _verb.text(), _object.text(), nullptr, nullptr, nullptr, flags, 0);
    if (!_request) {
        Log::warning(Category, "cannot open a %s request for \"%s\" (error %u)\n", _verb.text(), _what(),
                     GetLastError());
        *failure = TextInternalError;
        return SendFailed;
    }
    // WinINet gets a private copy with a NUL behind it, cleared once sent.
    AString copy(body);
    BOOL sent = HttpSendRequestA(_request, _headers.text(), _headers.length(),
                                 copy.length() ? copy.data() : nullptr, copy.length());
    // Read at once, before the wipe or a log call can change the thread's last error.
    DWORD error = sent ? 0 : GetLastError();
    copy.wipe();
    if (!sent && error == ERROR_IO_PENDING)
        return SendPending;
    if (!sent) {
        Log::warning(Category, "%s \"%s\" to \"%s\" failed (error %u)\n", _verb.text(), _what(), _host.text(), error);
        _close_request();
        *failure = TextTransferFailed;
        return SendFailed;
    }
    return SendDone;
}

// Accepts 200 to 299 only: 204 passes, while 404 closes the request and gives "HTTP error 404". An
// unreadable status counts as 0 and fails the same test.
bool ConnectionHttp::_check_status(AString *failure) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoA(_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        status = 0;
    _status = status;
    if (status < 200 || status > 299) {
        // Refusals and server faults are failures, named by their status.
        Log::warning(Category, "%s \"%s\" was answered with status %u\n", _verb.text(), _what(), status);
        _close_request();
        failure->format("HTTP error %u", status);
        return false;
    }
    // The previous answer gives way only now that a new one is accepted. The text and the byte
    // count restart together, because chunks are appended and the limit applies to one answer.
    reset();
    _received = 0;
    return true;
}

bool ConnectionHttp::_exchange(const AString &body, AString *failure) {
    const SendResult sent = _send_request(body, failure);
    if (sent == SendPending) {
        // Only a connection opened by request() sends without waiting.
        Log::warning(Category, "a blocking send on a connection opened for stepped requests\n");
        _close_request();
        *failure = TextInternalError;
        return false;
    }
    return sent == SendDone && _check_status(failure);
}

void ConnectionHttp::_transfer_stage() {
    AString failure;
    const SendResult sent = _send_request(_body, &failure);
    // Wiped whatever the result, so another attempt needs a new send() with its body.
    _body.wipe();
    if (sent == SendPending) {
        _state = StateAwaitingAnswer;
        active = 1;
        return;
    }
    if (sent == SendDone && _check_status(&failure)) {
        _state = StateReceiving;
        active = 1;
        return;
    }
    _state = StateIdle;
    _error = failure;
    _report_request(false, _error.text());
}

// The data query serves only as a probe, and its byte count is not used. Once it stops saying
// ERROR_IO_PENDING, the status query decides: no status means the transfer failed, and a status
// goes through the usual check.
void ConnectionHttp::_await_step() {
    DWORD available = 0;
    const BOOL ready = InternetQueryDataAvailable(_request, &available, 0, 0);
    const DWORD error = ready ? 0 : GetLastError();
    if (!ready && error == ERROR_IO_PENDING)
        return; // asked again next frame
    AString failure;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoA(_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        // No head came: the exchange failed as a blocking send would have.
        Log::warning(Category, "%s \"%s\" to \"%s\" failed (error %u)\n", _verb.text(), _what(), _host.text(), error);
        _close_request();
        failure = TextTransferFailed;
    } else if (_check_status(&failure)) {
        _state = StateReceiving; // read from the next frame on
        return;
    }
    _state = StateIdle;
    _error = failure;
    _report_request(false, _error.text());
}

// Takes at most one chunk per call and leaves the request open in every case; closing it is up to
// the caller.
ConnectionHttp::ReadResult ConnectionHttp::_read_step() {
    // What has come is looked at before it is taken, so an endless answer stops at
    // the limit instead of piling up below us.
    DWORD available = 0;
    if (!InternetQueryDataAvailable(_request, &available, 0, 0)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING)
            return ReadWait; // nothing new yet: the next frame looks again
        Log::warning(Category, "the answer to \"%s\" broke off after %u bytes (error %u)\n", _what(), _received,
                     error);
        return ReadFailed;
    }
    u64 limit = _settings.max_response_bytes;
    // Added in 64 bits so the sum cannot wrap. With the default limit of 4194304, 4194000 bytes
    // received and 1000 available make 4195000, and the answer is dropped unread; exactly the
    // limit still passes.
    if (u64(_received) + available > limit) {
        Log::warning(Category, "the answer to \"%s\" is longer than %u bytes, dropped\n", _what(),
                     _settings.max_response_bytes);
        return ReadFailed;
    }
    // The spare byte and the zero fill keep a NUL behind even a full chunk, which the append below
    // relies on.
    char buffer[ReadChunk + 1];
    memset(buffer, 0, sizeof(buffer));
    DWORD n = 0;
    if (!InternetReadFile(_request, buffer, ReadChunk, &n)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING)
            return ReadWait;
        Log::warning(Category, "the answer to \"%s\" broke off after %u bytes (error %u)\n", _what(), _received,
                     error);
        return ReadFailed;
    }
    // A successful read of zero bytes is how WinINet marks the end of the answer.
    if (n == 0)
        return ReadEnd;
    _received += n;
    // Checked again because the read asks for ReadChunk bytes, not for `available`, and may bring
    // more than was counted above.
    if (_received > limit) {
        Log::warning(Category, "the answer to \"%s\" is longer than %u bytes, dropped\n", _what(),
                     _settings.max_response_bytes);
        return ReadFailed;
    }
    // The text stops at a zero byte: the rest of such a chunk is dropped.
    _response.append(buffer);
    return ReadMore;
}

bool ConnectionHttp::_parse_response() {
    if (_response.is_empty()) {
        Log::warning(Category, "the answer to \"%s\" is empty\n", _what());
        return false;
    }
    DataParser parser;
    // Set before parsing, so that an answer from a server cannot include other documents.
    parser.cfg().set_includes_allowed(false);
    if (!parser.parse_text(_response.text(), _response.length(), _what(), &_tree)) {
        Log::warning(Category, "the answer to \"%s\" is not a readable document\n", _what());
        return false;
    }
    return true;
}

void ConnectionHttp::_receive_step() {
    ReadResult read = _read_step();
    if (read == ReadMore || read == ReadWait)
        return;
    // The request is closed and the state idle before any report, so a listener can start the next
    // send from inside the notification.
    _close_request();
    _state = StateIdle;
    if (read == ReadEnd) {
        // The tree was emptied when the status was accepted, so it needs a root again before the
        // parser fills it.
        _tree.add_root();
        if (_parse_response()) {
            _report_request(true, _error.text());
            return;
        }
    }
    // Reached by a broken read and by an empty or unreadable answer alike; no partial text or tree
    // is left behind.
    reset();
    _error = TextCannotReceive;
    _report_request(false, _error.text());
}

void ConnectionHttp::_close_request() { close_handle(&_request); }

// The text goes out as a copy: a listener may send again, which empties ours.
void ConnectionHttp::_report_connected(bool ok, const char *error) {
    AString text(error);
    notify_connection_established(ok, text.text());
}

void ConnectionHttp::_report_request(bool ok, const char *error) {
    AString text(error);
    notify_request_accomplished(ok, text.text());
}

// --- Blocking mode ---------------------------------------------------------------

bool ConnectionHttp::open(const AString &host, const AString &object, const AString &headers, const AString &verb) {
    // Runs the connect at once on the caller's thread, without the step timer, the state or a
    // notification.
    _store(host, object, headers, verb);
    return _open_handles(false) == nullptr;
}

// Needs a successful open() first. Listeners hear nothing: the caller gets the result alone, and
// the failure text is dropped.
bool ConnectionHttp::send_blocking(const AString &body) {
    AString failure;
    if (!_exchange(body, &failure))
        return false;
    ReadResult read;
    // Anything but ReadMore ends the loop, and of those results only ReadEnd can lead to success.
    do
        read = _read_step();
    while (read == ReadMore);
    _close_request();
    if (read == ReadEnd) {
        _tree.add_root();
        if (_parse_response())
            return true;
    }
    reset();
    return false;
}
