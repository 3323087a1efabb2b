// The step machine of an exchange with the web service: six states, one request
// per state over the internet component's one connection, started by the
// machine's own step timer and answered by the connection's report on a later
// frame. One listener hears the progress and the one outcome of a run.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Base/Assert.h"
#include "Core/Text/AString.h"
#include "Engine/Internet/Connection.h"
#include "Engine/Internet/CountdownTimer.h"
#include "Engine/Internet/InternetSystem.h"

// Told about a run. Texts last for the call only.
class SynchronizerEventHandler {
public:
    virtual ~SynchronizerEventHandler() {}
    // A step begins, or the service said something that does not stop the run.
    virtual void on__progress(const char *text) { (void)text; }
    // The run reached its last state.
    virtual void on__success() {}
    // The run stopped on a failure.
    virtual void on__error(const char *text) { (void)text; }
};

namespace DataSynch {

// Where and as whom a tournament run talks to the service.
struct TourSynchParams {
    AString host;
    AString logon_path;
    AString post_path;
    AString list_path;
    AString login;
    AString password; // wiped once the logon body is built
};

} // namespace DataSynch

template <class Data, class Params>
class DataSynchronizer : public ConnectionEventHandler, public CountdownTimerEventHandler {
public:
    enum : u32 {
        StateIdle = 0,
        StateConnect = 1,
        StateLogon = 2,
        StateSend = 3,
        StateReceive = 4,
        StateFinish = 5,
        StateCount = 6
    };

    typedef void (DataSynchronizer::*Request)();
    typedef bool (DataSynchronizer::*Handler)();
    struct StateFuncs {
        Request synch_request;
        Handler synch_handler;
    };

    // Idle, no listener, step delay 0 with nothing pending; the machine is its
    // timer's only listener.
    DataSynchronizer() : _listener(nullptr), _receive_after_send(false), _synch_state(StateIdle) {
        _state_funcs[StateIdle] = {nullptr, nullptr};
        _state_funcs[StateConnect] = {&DataSynchronizer::_connect, &DataSynchronizer::_on_connected};
        _state_funcs[StateLogon] = {&DataSynchronizer::_logon, &DataSynchronizer::_on_logon};
        _state_funcs[StateSend] = {&DataSynchronizer::_send, &DataSynchronizer::_on_send};
        _state_funcs[StateReceive] = {&DataSynchronizer::_receive, &DataSynchronizer::_on_receive};
        _state_funcs[StateFinish] = {&DataSynchronizer::finish, nullptr};
        _timer.set_period(0);
        _timer.add_event_handler(this);
    }
    ~DataSynchronizer() override { _timer.remove_event_handler(this); }
    DataSynchronizer(const DataSynchronizer &) = delete;
    DataSynchronizer &operator=(const DataSynchronizer &) = delete;

    // Begins a run at the connect state with step delay 0: the first request goes
    // out at the timer's next update, never inside this call.
    virtual bool start() {
        _timer.set_period(0);
        _timer.start();
        _synch_state = StateConnect;
        return true;
    }

    // Ends a run: the connection is closed and no longer heard, the state is idle.
    // Safe from inside the connection's report.
    virtual void stop() {
        if (Connection *connection = _connection()) {
            connection->close();
            connection->remove_event_handler(this);
        }
        _synch_state = StateIdle;
    }

    // The request of the last state: the run has succeeded.
    virtual void finish() {
        stop();
        if (_listener)
            _listener->on__success();
    }

    // The step timer: the current state's request, nothing while idle.
    void on_countdown() override {
        if (_synch_state >= StateCount)
            return;
        Request request = _state_funcs[_synch_state].synch_request;
        if (request)
            (this->*request)();
    }

    void on__connection_established(bool ok, const char *text) override { _report(ok, text); }
    void on__request_accomplished(bool ok, const char *text) override { _report(ok, text); }

    SynchronizerEventHandler *listener() const { return _listener; }
    // Replaces any earlier listener; null runs silently.
    void set_listener(SynchronizerEventHandler *listener) { _listener = listener; }

    Params &params() { return _params; }
    Data &ids() { return _ids; }
    const Data &ids() const { return _ids; }
    bool receive_after_send() const { return _receive_after_send; }
    void set_receive_after_send(bool on) { _receive_after_send = on; }

    u32 state() const { return _synch_state; }
    bool is_running() const { return _synch_state != StateIdle; }
    // The delay before each next request of the run.
    i32 step_delay() const { return _timer.period(); }
    const CountdownTimer &timer() const { return _timer; }

protected:
    virtual void _connect() {}
    virtual bool _on_connected() { return true; }
    virtual void _logon() {}
    virtual bool _on_logon() { return true; }
    virtual void _send() {}
    virtual bool _on_send() { return true; }
    virtual void _receive() {}
    virtual bool _on_receive() { return true; }

    // To the next state (idle after the last) after the step delay.
    void _move_on() {
        _synch_state = _synch_state + 1 < StateCount ? _synch_state + 1 : StateIdle;
        _timer.start();
    }
    // To `state` after the step delay.
    void _jump_to(u32 state) {
        _synch_state = state < StateCount ? state : StateIdle;
        _timer.start();
    }
    void _set_step_delay(i32 ms) { _timer.set_period(ms); }

    // The run stops, then the listener hears why.
    void _fail(const char *text) {
        // A copy: the text may live in what stop() closes.
        AString copy(text);
        stop();
        if (_listener)
            _listener->on__error(copy.text());
    }
    void _progress(const char *text) {
        if (_listener)
            _listener->on__progress(text);
    }

    // Read again on every use: the component may have none.
    static Connection *_connection() { return InternetSystem::instance()->connection(); }

    SynchronizerEventHandler *_listener;
    Params _params;
    Data _ids;
    bool _receive_after_send;
    u32 _synch_state;
    StateFuncs _state_funcs[StateCount];
    CountdownTimer _timer;

private:
    void _report(bool ok, const char *text) {
        if (!ok) {
            _fail(text);
            return;
        }
        // A report in a state without an answer handler means the machine and the
        // connection disagree about what is in flight.
        Handler handler = _synch_state < StateCount ? _state_funcs[_synch_state].synch_handler : nullptr;
        ASSERT(handler);
        (this->*handler)();
    }
};
