// The engine's client connection to a web server: one request at a time, the answer
// collected as text and parsed into a configuration tree. Listeners hear how each
// stage of the stepped mode ended.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/HandlerList.h"
#include "Core/Runtime/Updatable.h"
#include "Core/Text/AString.h"
#include "Engine/Internet/CountdownTimer.h"

class DataTree;

class ConnectionEventHandler {
public:
    virtual ~ConnectionEventHandler() {}
    // The transfer, or the reading of its answer, has ended. `text` is empty or the
    // failure's text, and lasts for the call only.
    virtual void on__request_accomplished(bool ok, const char *text) {
        (void)ok;
        (void)text;
    }
    // The connect stage has ended.
    virtual void on__connection_established(bool ok, const char *text) {
        (void)ok;
        (void)text;
    }
};

// Where the service listens and how long and how much an exchange may take; from
// the program's settings.
struct ConnectionSettings {
    enum : u32 {
        DefaultConnectTimeoutMs = 10000,
        DefaultTimeoutMs = 30000,
        DefaultMaxResponseBytes = 4u << 20 // tournament lists with their tables fit easily
    };

    ConnectionSettings()
        : port(0), https(0), connect_timeout_ms(DefaultConnectTimeoutMs), timeout_ms(DefaultTimeoutMs),
          max_response_bytes(DefaultMaxResponseBytes) {}

    u16 port; // 0: the scheme's own (80, or 443 with https)
    u8 https;
    u32 connect_timeout_ms;
    u32 timeout_ms; // the whole exchange, from the send to the answer's last byte
    u32 max_response_bytes;
};

class Connection : public HandlerList<ConnectionEventHandler>, public CountdownTimerEventHandler, public Updatable {
public:
    // The connection listens to its own step timer; its per-frame update is off
    // until an answer is read, and a pause does not hold it.
    Connection();
    ~Connection() override;

    virtual void close() = 0;
    virtual AString &response() = 0;
    virtual DataTree &response_tree() = 0;
    virtual void reset() = 0;
    // The path after the host name, for the next request opened.
    virtual void set_object(const AString &object) = 0;
    virtual AString object() = 0;
    virtual bool send(const AString &body) = 0;
    virtual bool send_blocking(const AString &body) = 0;
    virtual bool request(const AString &host, const AString &object, const AString &headers, const AString &verb) = 0;
    virtual bool open(const AString &host, const AString &object, const AString &headers, const AString &verb) = 0;

    void on_countdown() override {}
    void update(int dt_ms) override { (void)dt_ms; }

    // Never listed twice; safe from inside a notification.
    void add_event_handler(ConnectionEventHandler *handler) { add_handler(handler); }
    void remove_event_handler(ConnectionEventHandler *handler) { remove_handler(handler); }

    // The delay between request or send and the stage it starts; 0 runs the stage
    // at the step timer's next update.
    void set_step_period(i32 ms) { _step_timer.set_period(ms); }

    const ConnectionSettings &settings() const { return _settings; }
    void set_settings(const ConnectionSettings &settings) { _settings = settings; }

    u32 class_id; // the hash of the class name it was made under

protected:
    void notify_connection_established(bool ok, const char *text) {
        dispatch(&ConnectionEventHandler::on__connection_established, ok, text);
    }
    void notify_request_accomplished(bool ok, const char *text) {
        dispatch(&ConnectionEventHandler::on__request_accomplished, ok, text);
    }

    CountdownTimer _step_timer;
    ConnectionSettings _settings;
};
