// HTTP over WinINet: a blocking mode that does each exchange inside one call, and a
// stepped mode that runs the connect and transfer stages on the step timer and
// reads the answer in small chunks, one per frame. The stepped mode never waits for
// the network: each frame takes what has come, so a slow or stalled service never
// holds the program up (the time-outs still end the exchange).
#pragma once

#include "Core/Config/DataTree.h"
#include "Engine/Internet/Connection.h"

class ConnectionHttp : public Connection {
public:
    enum : u32 {
        StateIdle = 0,
        StateConnectPending = 1,
        StateTransferPending = 2,
        StateReceiving = 3,
        StateAwaitingAnswer = 4 // sent; the answer's head has not come yet
    };
    enum : u32 { ReadChunk = 256 };

    ConnectionHttp();
    ~ConnectionHttp() override;

    void close() override;
    AString &response() override { return _response; }
    DataTree &response_tree() override { return _tree; }
    void reset() override;
    void set_object(const AString &object) override { _object = object; }
    AString object() override { return _object; }

    // Stepped mode: each records its work, arms the step timer and answers true.
    bool request(const AString &host, const AString &object, const AString &headers, const AString &verb) override;
    bool send(const AString &body) override;
    void on_countdown() override;
    void update(int dt_ms) override;

    // Blocking mode: the listeners hear nothing, state and error text stay.
    bool open(const AString &host, const AString &object, const AString &headers, const AString &verb) override;
    bool send_blocking(const AString &body) override;

    u32 state() const { return _state; }
    const char *error_text() const { return _error.text(); }
    // The status of the last answer whose head came, 0 before any.
    u32 last_status() const { return _status; }
    bool session_open() const { return _session != nullptr; }
    bool connection_open() const { return _connection != nullptr; }
    bool request_open() const { return _request != nullptr; }

private:
    enum ReadResult { ReadMore, ReadWait, ReadEnd, ReadFailed };
    enum SendResult { SendFailed, SendPending, SendDone };

    void _store(const AString &host, const AString &object, const AString &headers, const AString &verb);
    // Session and connection, with the time-outs applied (`async`: calls never wait);
    // the failure text, null when both are open.
    const char *_open_handles(bool async);
    // Opens and sends the request; the failure text when it failed.
    SendResult _send_request(const AString &body, AString *failure);
    // The answer's status: a success empties the last answer for the new one.
    bool _check_status(AString *failure);
    // The blocking mode's send and status check.
    bool _exchange(const AString &body, AString *failure);
    void _await_step();
    ReadResult _read_step();
    bool _parse_response();
    void _close_request();
    void _connect_stage();
    void _transfer_stage();
    void _receive_step();
    void _report_connected(bool ok, const char *error);
    void _report_request(bool ok, const char *error);
    const char *_what() const { return _object.is_empty() ? "/" : _object.text(); }

    // The platform's internet handles, kept opaque so that users of this class need
    // not see the platform's declarations.
    void *_session;
    void *_connection;
    void *_request;
    AString _host;
    AString _object;
    AString _headers;
    AString _verb;
    AString _response;
    DataTree _tree;
    AString _body; // cleared once sent: a logon body holds a password
    u32 _state;
    AString _error;
    u32 _status;
    u32 _received; // bytes of the current answer, zero bytes included
};

Connection *create_ConnectionHttp();
