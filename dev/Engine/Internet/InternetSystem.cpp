// The internet component: the connection factory, the service settings and the
// connection's life.
#include "Engine/Internet/InternetSystem.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Engine/Internet/ConnectionHttp.h"

namespace {

const char *const Category = "InternetSystem";
const char *const DefaultHost = "127.0.0.1";

// A number setting within [low, high], else the fallback with a warning.
u32 read_count(const DataNode *node, const char *key, u32 low, u32 high, u32 fallback) {
    // A null node and a missing key both give the fallback silently; only a key that is present
    // but unusable is warned about.
    DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a)
        return fallback;
    if (!a->is_number()) {
        Log::warning(Category, "\"%s\" is not a number, using %u\n", key, fallback);
        return fallback;
    }
    f32 value = f32(*a);
    // Asked as "not inside the range" because a NaN fails both comparisons and so takes the
    // fallback too. Every bound passed in this file is exact as an f32, so the limits themselves
    // are accepted.
    if (!(value >= f32(low) && value <= f32(high))) {
        Log::warning(Category, "\"%s\" = %g is out of range, using %u\n", key, f64(value), fallback);
        return fallback;
    }
    // A fraction is cut off: 80.7 becomes 80.
    return u32(value);
}

} // namespace

// The table is built on the first call, so a creator can be registered before the component
// exists, and all registrations share the one table.
HashTab<InternetSystem::ConnectionCreator> &InternetSystem::connection_factory() {
    static HashTab<ConnectionCreator> table(mem_tmp());
    return table;
}

InternetSystem *InternetSystem::Instance() {
    // Held by a pointer that is never deleted, so the destructor does not run for this instance
    // when the process ends.
    static InternetSystem *instance = new InternetSystem();
    return instance;
}

InternetSystem::InternetSystem() : _connection(nullptr), _connection_class("ConnectionHttp"), _service_host(DefaultHost) {}

InternetSystem::~InternetSystem() { delete _connection; }

// Must be keyed with hash_string of the class name, since initialize looks the creator up by that
// hash.
void InternetSystem::register_connection(u32 class_id, ConnectionCreator creator) {
    connection_factory().insert(class_id, creator);
}

void InternetSystem::_read_settings(const DataNode *node) {
    // Both are put back to their defaults first, so that a second initialisation keeps nothing
    // from an earlier node.
    _service_host = DefaultHost;
    _settings = ConnectionSettings();
    if (!node)
        return;
    if (DataAttribute *a = node->find_attribute("host")) {
        // The type is checked before the conversion to text, and an empty text counts as no host
        // name.
        if (a->is_string() && *static_cast<const char *>(*a))
            _service_host = static_cast<const char *>(*a);
        else
            Log::warning(Category, "\"host\" is not a host name, using %s\n", DefaultHost);
    }
    if (DataAttribute *a = node->find_attribute("https")) {
        if (a->is_bool())
            _settings.https = bool(*a) ? 1 : 0;
        else
            Log::warning(Category, "\"https\" is not a bool, using plain HTTP\n");
    }
    // The range ends at 65535, so the narrowing to u16 loses nothing.
    _settings.port = u16(read_count(node, "port", 0, 65535, 0));
    _settings.connect_timeout_ms =
        read_count(node, "connect_timeout_ms", 1, 600000, ConnectionSettings::DefaultConnectTimeoutMs);
    _settings.timeout_ms = read_count(node, "timeout_ms", 1, 3600000, ConnectionSettings::DefaultTimeoutMs);
    _settings.max_response_bytes =
        read_count(node, "max_response_bytes", 1, 1u << 30, ConnectionSettings::DefaultMaxResponseBytes);
}

bool InternetSystem::initialize(DataNode *node) {
    static const u32 http_class_id = hash_string("ConnectionHttp");
    // Entered at each initialisation, replacing whatever stood under this id; a substitute class
    // therefore needs a name of its own, chosen with set_connection_class beforehand.
    register_connection(http_class_id, &create_ConnectionHttp);
    _read_settings(node);

    u32 class_id = hash_string(_connection_class);
    ConnectionCreator *creator = connection_factory().find(class_id);
    // A class name without a creator, or a creator that answers null, leaves no connection and
    // makes the result false; the settings have been read by then all the same.
    Connection *made = creator ? (*creator)() : nullptr;
    if (made) {
        made->class_id = class_id;
        made->set_settings(_settings);
    }
    _connection = made;
    return made != nullptr;
}

bool InternetSystem::shutdown() {
    if (!_connection)
        return false;
    delete _connection;
    // Cleared so that a second shutdown answers false and the destructor deletes nothing twice.
    // The host and settings stay readable.
    _connection = nullptr;
    return true;
}
