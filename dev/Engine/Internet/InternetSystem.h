// The internet component: owns the program's one connection, made by class name
// when the component comes up and deleted when it goes down, and the settings of
// the web service it talks to.
#pragma once

#include "Core/Containers/HashTab.h"
#include "Core/Runtime/Component.h"
#include "Core/Text/AString.h"
#include "Engine/Internet/Connection.h"

class DataNode;

class InternetSystem : public Component {
public:
    typedef Connection *(*ConnectionCreator)();

    // Made on first call and kept until the process ends.
    static InternetSystem *Instance();
    static InternetSystem *instance() { return Instance(); }

    InternetSystem();
    ~InternetSystem() override;

    const char *name() const override { return "InternetSystem"; }
    bool on_initialize(DataNode *node) override { return initialize(node); }
    bool on_uninitialize() override { return shutdown(); }

    // Null before a successful initialisation and after shutdown.
    Connection *connection() const { return _connection; }

    // Reads the settings from `node` (null: defaults), makes the connection.
    bool initialize(DataNode *node);
    // False, changing nothing, when there is no connection.
    bool shutdown();

    // Enters or replaces the creator of a connection class.
    static void register_connection(u32 class_id, ConnectionCreator creator);
    // The program-wide factory, keyed by hash_string of the class name.
    static HashTab<ConnectionCreator> &connection_factory();

    // The class made by initialize: "ConnectionHttp" unless a test changes it.
    const char *connection_class() const { return _connection_class; }
    void set_connection_class(const char *name) { _connection_class = name ? name : ""; }

    // The web service: its host name, and the port, scheme and limits the
    // connection was given.
    const char *service_host() const { return _service_host.text(); }
    const ConnectionSettings &settings() const { return _settings; }

private:
    void _read_settings(const DataNode *node);

    Connection *_connection;
    const char *_connection_class;
    AString _service_host;
    ConnectionSettings _settings;
};
