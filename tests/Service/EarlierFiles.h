// Database files as earlier versions of the service made them, before it marked its
// files with an application id: the schema of each version in the very words it
// was made with, WAL mode, and user_version for the version.
#pragma once

#include <sqlite3.h>

#include <string>

namespace earlier_files {

// What each version added to the one before it.
const char *const Schema[] = {
    // 1
    "CREATE TABLE players("
    "  id INTEGER PRIMARY KEY,"
    "  login TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  alias TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  pass_hash TEXT NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE tournaments("
    "  id INTEGER PRIMARY KEY CHECK(id BETWEEN 1 AND 16777215),"
    "  title TEXT NOT NULL,"
    "  description TEXT NOT NULL,"
    "  start INTEGER NOT NULL,"
    "  duration INTEGER NOT NULL CHECK(duration BETWEEN 1 AND 3650));"
    "CREATE TABLE results("
    "  tournament_id INTEGER NOT NULL REFERENCES tournaments(id),"
    "  player_id INTEGER NOT NULL REFERENCES players(id),"
    "  score INTEGER NOT NULL CHECK(score BETWEEN 1 AND 16777216),"
    "  score_log TEXT NOT NULL,"
    "  date REAL NOT NULL,"
    "  posted INTEGER NOT NULL,"
    "  PRIMARY KEY(tournament_id, player_id)) WITHOUT ROWID;"
    "CREATE INDEX results_rank ON results(tournament_id, score DESC, posted, player_id);",
    // 2
    "CREATE TABLE local_results("
    "  player_id INTEGER PRIMARY KEY REFERENCES players(id),"
    "  score INTEGER NOT NULL CHECK(score BETWEEN 1 AND 16777216),"
    "  score_log TEXT NOT NULL,"
    "  date REAL NOT NULL,"
    "  posted INTEGER NOT NULL);"
    "CREATE INDEX local_results_rank ON local_results(score DESC, posted, player_id);",
};

// Makes `path` a file of schema `version` (1 or 2) holding what `data` inserts; the
// reason in `error` when it cannot.
inline bool make(const std::string &path, int version, const std::string &data, std::string *error) {
    sqlite3 *db = nullptr;
    std::string steps = "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;";
    for (int v = 0; v < version; ++v)
        steps += std::string(Schema[v]) + "PRAGMA user_version=" + std::to_string(v + 1) + ";";
    steps += data + "COMMIT;";
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, steps.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        *error = db ? sqlite3_errmsg(db) : "no memory";
    sqlite3_close(db);
    return ok;
}

} // namespace earlier_files
