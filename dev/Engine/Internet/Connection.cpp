// The connection base: its step timer reports to the connection itself.
#include "Engine/Internet/Connection.h"

Connection::Connection() : class_id(0) { _step_timer.add_event_handler(this); }

Connection::~Connection() {}
