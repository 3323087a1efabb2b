// The tournament run: the requests of each state, the bodies on the wire and what
// is done with each answer.
#include "App/GameEngine/Internet/internet_TournamentSynchronizer.h"

#include "App/GameEngine/qa_GameProfile.h"
#include "App/GameEngine/qa_HOF.h"
#include "App/GameEngine/qa_Tournament.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Application.h"
#include "Core/Runtime/Clock.h"
#include "Core/Runtime/Core.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char *const Category = "TournamentSynchronizer";

const char *const TextConnecting = "Connecting to server";
const char *const TextLogon = "Logon to server";
const char *const TextSending = "Sending data to server";
const char *const TextReceiving = "Receiving data from server";
const char *const TextInternalError = "Internal error";

bool form_plain(u8 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// A printf field of a post or list body, left out when it would be longer than
// the field limit.
void append_field(AString *body, const char *format, ...) PRINTF_LIKE(2, 3);
void append_field(AString *body, const char *format, ...) {
    char field[TournamentSynchronizer::FieldLimit + 1];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(field, sizeof(field), format, args);
    va_end(args);
    if (n < 0 || u32(n) > TournamentSynchronizer::FieldLimit) {
        Log::warning(Category, "a field of the request is longer than %u characters and is left out\n",
                     u32(TournamentSynchronizer::FieldLimit));
        return;
    }
    body->append(field, u32(n));
}

// "%d" of the score's whole part, as the service reads it: the unsigned score's
// bits, so a score past 2^31 arrives negative and is refused there.
i32 score_field(f32 score) {
    const f64 whole = std::trunc(f64(score));
    u32 bits = 0;
    if (whole >= 4294967295.0)
        bits = 0xFFFFFFFFu;
    else if (whole > 0.0)
        bits = u32(whole);
    return i32(bits);
}

} // namespace

// --- Form bodies -------------------------------------------------------------------

namespace DataSynch {

u32 form_value_length(const char *value) {
    u32 n = 0;
    for (const u8 *p = reinterpret_cast<const u8 *>(value ? value : ""); *p; ++p)
        n += form_plain(*p) || *p == ' ' ? 1 : 3;
    return n;
}

void append_form_value(AString *out, const char *value) {
    static const char Hex[] = "0123456789ABCDEF";
    for (const u8 *p = reinterpret_cast<const u8 *>(value ? value : ""); *p; ++p) {
        if (form_plain(*p)) {
            out->append(char(*p));
        } else if (*p == ' ') {
            out->append('+');
        } else {
            const char escaped[4] = {'%', Hex[*p >> 4], Hex[*p & 15], 0};
            out->append(escaped, 3);
        }
    }
}

} // namespace DataSynch

// --- The instance --------------------------------------------------------------------

const char *const TournamentSynchronizer::LogonPath = "playdock/Logon.jsp";
const char *const TournamentSynchronizer::PostPath = "playdock/postTourGame.jsp";
const char *const TournamentSynchronizer::ListPath = "playdock/getTourList.jsp";
const char *const TournamentSynchronizer::Headers = "Content-Type: application/x-www-form-urlencoded";

TournamentSynchronizer *TournamentSynchronizer::instance() {
    static TournamentSynchronizer *synchronizer = new TournamentSynchronizer; // kept until the process ends
    return synchronizer;
}

TournamentSynchronizer::TournamentSynchronizer()
    : _results(mem_std()), _list_requests(mem_std()), _full_list(false) {}

TournamentSynchronizer::~TournamentSynchronizer() { _params.password.wipe(); }

bool TournamentSynchronizer::start() {
    // A run still going is ended first, so its answers cannot reach the new one.
    if (is_running())
        stop();
    // Bodies an earlier run could not post would ask for tournaments this run was
    // not asked about.
    _list_requests.clear();
    _results.clear();
    return DataSynchronizer::start();
}

void TournamentSynchronizer::stop() {
    DataSynchronizer::stop();
    // Only the logon needs it: a run that ended before it keeps it no longer.
    _params.password.wipe();
}

// --- State 1: connect ------------------------------------------------------------------

void TournamentSynchronizer::_connect() {
    Connection *connection = _connection();
    if (!connection) {
        Log::error(Category, "there is no connection to the web service\n");
        _fail(TextInternalError);
        return;
    }
    connection->add_event_handler(this);
    connection->set_step_period(ConnectStepMs);
    connection->request(_params.host, AString(""), AString(Headers), AString("POST"));
    _progress(TextConnecting);
}

bool TournamentSynchronizer::_on_connected() {
    _move_on();
    return true;
}

// --- State 2: logon ----------------------------------------------------------------------

void TournamentSynchronizer::_logon() {
    Connection *connection = _connection();
    if (!connection) {
        _fail(TextInternalError);
        return;
    }
    // Sized up front: a body that grew would leave copies of the password behind
    // in the blocks it outgrew.
    const char *login = _params.login.text();
    const char *password = _params.password.text();
    AString body;
    const u32 length = 6 + DataSynch::form_value_length(login) + 6 + DataSynch::form_value_length(password);
    if (!body.reserve(length + 1)) {
        _params.password.wipe();
        Log::error(Category, "no memory for the logon\n");
        _fail(TextInternalError);
        return;
    }
    body.append("login=");
    DataSynch::append_form_value(&body, login);
    body.append("&pass=");
    DataSynch::append_form_value(&body, password);
    _params.password.wipe();
    connection->set_object(_params.logon_path);
    connection->send(body);
    body.wipe();
    _progress(TextLogon);
}

bool TournamentSynchronizer::_read_answer(sync_answer::Sync *out) {
    Connection *connection = _connection();
    if (!connection) {
        _fail(TextInternalError);
        return false;
    }
    AString problem;
    if (!sync_answer::read_sync(connection->response_tree(), out, &problem)) {
        Log::warning(Category, "the answer to \"%s\" cannot be used: %s\n", connection->object().text(),
                     problem.text());
        _fail(TextInternalError);
        return false;
    }
    return true;
}

bool TournamentSynchronizer::_on_logon() {
    sync_answer::Sync sync;
    if (!_read_answer(&sync))
        return false;
    if (!sync.state) {
        Log::info(Category, "the web service refused the logon\n");
        _fail(sync.msg);
        return false;
    }
    _move_on();
    return true;
}

// --- State 3: the results ------------------------------------------------------------------

void TournamentSynchronizer::_send() {
    if (_ids.count()) {
        _progress(TextSending);
        _collect_results();
        if (!_results.is_empty()) {
            _post_result();
            return;
        }
    }
    _after_posts();
}

void TournamentSynchronizer::_after_posts() {
    if (_receive_after_send)
        _jump_to(StateReceive);
    else
        _jump_to(StateFinish);
}

void TournamentSynchronizer::_collect_results() {
    _results.clear();
    const AString alias(GameProfile::instance()->data.tournament_owner_alias);
    for (u32 i = 0; i < _ids.count(); ++i) {
        const u32 id = _ids[i];
        // A tournament of our own: the shared one may hold a table the play stage
        // is recording into.
        Tournament tournament;
        AString path;
        _TournamentFilename(id, &path);
        if (!tournament.load(path.text()))
            continue;
        const HOF &hof = tournament.hof;
        if (hof.local) {
            for (u32 r = 0; r < hof.count(); ++r)
                if (!hof.record(i32(r)).synch)
                    _add_result(id, tournament, hof.record(i32(r)));
            continue;
        }
        // A downloaded table posts only the player's own result.
        HOF::Record own;
        own.player = alias;
        const i32 at = hof.find_record(own);
        if (at >= 0 && !hof.record(at).synch)
            _add_result(id, tournament, hof.record(at));
    }
}

void TournamentSynchronizer::_add_result(u32 id, const Tournament &tournament, const HOF::Record &record) {
    TournamentPlayerInfo entry;
    entry.tid = id;
    entry.score = f32(record.score);
    entry.log = record.score_log;
    entry.date = record.date;
    entry.title = tournament.data.title;
    _results.append(entry);
}

void TournamentSynchronizer::_post_result() {
    if (_results.is_empty())
        return;
    Connection *connection = _connection();
    if (!connection) {
        _fail(TextInternalError);
        return;
    }
    const TournamentPlayerInfo &entry = _results.last();
    AString body;
    body.append("&product=");
    DataSynch::append_form_value(&body, app_id);
    append_field(&body, "&tid=%d", i32(entry.tid));
    append_field(&body, "&score=%d", score_field(entry.score));
    AString log("&log=");
    DataSynch::append_form_value(&log, entry.log.text());
    if (log.length() <= FieldLimit)
        body.append(log.text(), log.length());
    else
        Log::warning(Category, "the score log of a result of tournament %u is too long to be sent\n", entry.tid);
    append_field(&body, "&time=%f", f64(entry.date));
    connection->set_object(_params.post_path);
    connection->send(body);
}

void TournamentSynchronizer::_show_refusal(const TournamentPlayerInfo &entry, const char *msg) {
    AString text(entry.title);
    text.append(": ");
    text.append(msg);
    _progress(text.text());
}

bool TournamentSynchronizer::_on_send() {
    _progress(TextSending);
    sync_answer::Sync sync;
    if (!_read_answer(&sync))
        return false;
    if (_results.is_empty()) {
        // An answer for a post that is no longer ours; the run goes on as after the last.
        _after_posts();
        return true;
    }
    if (!sync.state) {
        Log::info(Category, "the web service refused a result of tournament %u\n", _results.last().tid);
        _show_refusal(_results.last(), sync.msg);
        _set_step_delay(RefusedStepMs);
    }
    _results.erase(_results.count() - 1);
    if (!_results.is_empty()) {
        _post_result();
        return true;
    }
    _after_posts();
    return true;
}

// --- State 4: the tournaments ------------------------------------------------------------------

void TournamentSynchronizer::_receive() {
    _progress(TextReceiving);
    _build_list_requests();
    if (_list_requests.is_empty()) {
        // Nothing to ask for: the run would wait for an answer that never comes.
        _jump_to(StateFinish);
        return;
    }
    _post_list_request();
}

void TournamentSynchronizer::_build_list_requests() {
    if (_full_list) {
        AString body("&product=");
        DataSynch::append_form_value(&body, app_id);
        _list_requests.append(body);
        return;
    }
    for (u32 i = 0; i < _ids.count(); ++i) {
        AString body;
        append_field(&body, "&tid=%d", i32(_ids[i]));
        body.append("&product=");
        DataSynch::append_form_value(&body, app_id);
        _list_requests.append(body);
    }
}

void TournamentSynchronizer::_post_list_request() {
    if (_list_requests.is_empty())
        return;
    Connection *connection = _connection();
    if (!connection) {
        _fail(TextInternalError);
        return;
    }
    const AString body(_list_requests.last());
    connection->set_object(_params.list_path);
    connection->set_step_period(ListStepMs);
    connection->send(body);
    _list_requests.erase(_list_requests.count() - 1);
}

bool TournamentSynchronizer::_on_receive() {
    _progress(TextReceiving);
    sync_answer::Sync sync;
    if (!_read_answer(&sync))
        return false;
    if (sync.state) {
        if (!_process_response(_connection()))
            return false;
    } else {
        _progress(sync.msg);
    }
    if (!_list_requests.is_empty()) {
        _post_list_request();
        return true;
    }
    _jump_to(StateFinish);
    return true;
}

bool TournamentSynchronizer::_process_response(Connection *connection) {
    const DataTree &answer = connection->response_tree();
    const DataNode *data = answer.root() ? answer.root()->find_child("data") : nullptr;
    const DataNode *sync = data ? data->find_child("sync") : nullptr;
    Array<DataNode *> received(mem_tmp());
    if (!sync || data->find_children("tournament", received) == 0)
        return true;

    // The moment the tournaments are stamped with, beside the engine's clock.
    const u32 now = get_time_seconds();
    Log::raw("%s:%i %s\n", "internet_TournamentSynchronizer", __LINE__, "TournamentSynchronizer::_process_response");
    Log::raw("%s%u\n", "synch_time = ", now);
    Log::raw("%s%u\n", "Core::Instance()->system_time() = ", get_time_ms());

    // All of it is checked before anything is stored: an answer is taken whole or
    // not at all.
    // The local table is taken from the service only in a run that asked for it by
    // its id (the hall of fame's run on the local table), never from a full list.
    bool local_asked = false;
    for (u32 i = 0; !_full_list && i < _ids.count(); ++i)
        local_asked = local_asked || _ids[i] == Tournament::LocalId;
    AString problem;
    const char *alias = nullptr;
    Array<u32> ids(mem_tmp());
    bool usable = sync_answer::read_alias(sync, &alias, &problem);
    for (u32 i = 0; usable && i < received.count(); ++i) {
        u32 id = 0;
        usable = sync_answer::check_tournament(received[i], now, &id, &problem, local_asked);
        ids.append(id);
    }
    if (!usable) {
        Log::warning(Category, "the tournaments received cannot be stored: %s\n", problem.text());
        _fail(TextInternalError);
        return false;
    }
    const AString kept_alias(alias);

    for (u32 i = 0; i < received.count(); ++i) {
        _scratch.clear();
        _scratch.add_root();
        if (!_scratch.copy_subtree(_scratch.root_id(), received[i], true)) {
            Log::error(Category, "no memory for received tournament %u\n", ids[i]);
            continue;
        }
        const i32 node = _scratch.get_node_id_by_path("/tournament");
        const DataNode *tournament = _scratch.get_node(node);
        const f32 start = static_cast<f32>(*tournament->find_attribute("start"));
        const f32 duration = static_cast<f32>(*tournament->find_attribute("duration"));
        // The end is kept unsigned: a tournament that ended before this moment ends at 0.
        const f32 end = start + duration > 0.0f ? start + duration : 0.0f;
        DataAttribute *a = _scratch.add_attribute(node, "synch_date");
        if (a)
            a->set_number(f32(now));
        if ((a = _scratch.add_attribute(node, "end")))
            a->set_number(end);
        if ((a = _scratch.add_attribute(node, "seed")))
            a->set_number(0.0f);
        _mark_records_synchronized(&_scratch);
        if (!Tournament::replace_from_response(ids[i], &_scratch))
            Log::error(Category, "received tournament %u could not be stored\n", ids[i]);
    }
    _scratch.clear();
    GameProfile::instance()->data.tournament_owner_alias = kept_alias;
    return true;
}

void TournamentSynchronizer::_mark_records_synchronized(DataTree *tree) {
    const i32 hof = tree->get_node_id_by_path("/tournament/HOF");
    const DataNode *node = tree->get_node(hof);
    if (!node)
        return;
    auto mark = [tree](i32 id) {
        const DataNode *at = tree->get_node(id);
        if (at && strcmp(at->name(), "record") == 0)
            if (DataAttribute *synch = tree->add_attribute(id, "synch"))
                synch->set_bool(true);
    };
    // A parsed node's children come after it in the tree's node array, in their
    // order: one walk finds every record's id, where a lookup per record would search
    // the whole array for each. Children placed otherwise are looked up one by one.
    u32 i = 0;
    for (i32 id = hof + 1; i < node->child_count() && u32(id) < tree->node_count(); ++id) {
        if (tree->get_node(id) == node->child(i)) {
            ++i;
            mark(id);
        }
    }
    for (; i < node->child_count(); ++i)
        mark(tree->get_node_id(node->child(i)));
}
