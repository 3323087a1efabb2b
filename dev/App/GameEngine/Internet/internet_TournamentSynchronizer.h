// The program's online exchange: log on with the player's login and password,
// post the player's unsent results of the listed tournaments one at a time, then
// fetch the listed tournaments (or all the service offers), store each received
// one as its file with every result marked as sent, and keep the alias the
// service knows the player by.
#pragma once

#include "App/GameEngine/Internet/internet_DataSynchronizer.h"
#include "App/GameEngine/Internet/internet_SyncAnswer.h"
#include "App/GameEngine/qa_HOF.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"

class Tournament;

namespace DataSynch {

// Appends `value` form-encoded: letters, digits and "*-._" as they are, a space as
// '+', every other byte as "%XX".
void append_form_value(AString *out, const char *value);
// The length append_form_value adds.
u32 form_value_length(const char *value);

} // namespace DataSynch

class TournamentSynchronizer : public DataSynchronizer<Array<u32>, DataSynch::TourSynchParams> {
public:
    // One result to post.
    struct TournamentPlayerInfo {
        u32 tid = 0;
        f32 score = 0.0f;
        AString log;
        f32 date = 0.0f; // days from the tournament's start
        AString title;   // names the tournament when the service refuses the result
    };

    enum : i32 {
        ConnectStepMs = 2000, // the connection's delay before each connect and transfer
        ListStepMs = 1000,    // and before each list request
        RefusedStepMs = 2000  // the run's step delay once a result was refused
    };
    // A formatted field of a post or list body longer than this is left out.
    enum : u32 { FieldLimit = 256 };

    // The program's one synchronizer, made on first use and kept until the process
    // ends.
    static TournamentSynchronizer *instance();

    TournamentSynchronizer();
    ~TournamentSynchronizer() override;

    // Also empties what an earlier run left to post or to ask for.
    bool start() override;
    // Also wipes the password, which only the logon needed.
    void stop() override;

    bool full_list() const { return _full_list; }
    void set_full_list(bool on) { _full_list = on; }
    const DynArray<TournamentPlayerInfo> &results() const { return _results; }
    const DynArray<AString> &list_requests() const { return _list_requests; }

    static const char *const LogonPath;
    static const char *const PostPath;
    static const char *const ListPath;
    static const char *const Headers;

protected:
    void _connect() override;
    bool _on_connected() override;
    void _logon() override;
    bool _on_logon() override;
    void _send() override;
    bool _on_send() override;
    void _receive() override;
    bool _on_receive() override;

    // The unsent results of the listed tournaments, read from their files into a
    // tournament of the synchronizer's own.
    void _collect_results();
    void _post_result();
    void _show_refusal(const TournamentPlayerInfo &entry, const char *msg);
    void _build_list_requests();
    void _post_list_request();
    // Checks every received tournament, then stores each; false (the run stopped
    // with "Internal error") when the answer cannot be taken.
    bool _process_response(Connection *connection);
    static void _mark_records_synchronized(DataTree *tree);

    DynArray<TournamentPlayerInfo> _results;
    DynArray<AString> _list_requests;
    bool _full_list;

private:
    // The answer's "sync", or the run stopped: no connection, or an answer that
    // breaks the document.
    bool _read_answer(sync_answer::Sync *out);
    void _after_posts();
    void _add_result(u32 id, const Tournament &tournament, const HOF::Record &record);

    DataTree _scratch; // one received tournament at a time
};
