// Whole rounds played by the replay tool (tools/Replay) through the game's own
// classes, headless: each case is a deal's seed, a table and the player's passes,
// and what comes out must be what the rules give. Every case also keeps the rules'
// bookkeeping: the score moves only when a number lands, by its points, and ends as
// the sum of what was earned; each goal grows from the larger of the last goal and
// the score; each bonus is its three rows.
#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The passes of a script: a number clicks that place, "s" the stock, "o" the open
// pile, "r" a right click, "t:word" types the word, "wN" waits N passes; every
// action is followed by `gap` empty passes. Every pass is 16 ms.
json script(const std::string &text, int gap) {
    json passes = json::array();
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token[0] == 'w') {
            passes.push_back({16, nullptr, std::stoi(token.substr(1))});
            continue;
        }
        json action;
        if (token == "s")
            action = "stock";
        else if (token == "o")
            action = "open";
        else if (token == "r")
            action = "right";
        else if (token.rfind("t:", 0) == 0)
            action = {{"type", token.substr(2)}};
        else
            action = {{"place", std::stoi(token)}};
        passes.push_back({16, action});
        if (gap)
            passes.push_back({16, nullptr, gap});
    }
    return passes;
}

struct Played {
    std::vector<json> lines;
    int status = -1;
    std::string errors;
};

Played replay(const json &game_case, const std::string &options = "") {
    TempDir dir("replay");
    Played out;
    const std::string file = dir.write("case.json", game_case.dump());
    const std::string command =
        std::string(VANTAS_REPLAY) + " " + options + " " + file + " 2>" + dir.file("errors.txt");
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.errors = TempDir::read(dir.file("errors.txt"));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        out.lines.push_back(json::parse(line));
    return out;
}

// One word per event of the kinds a case looks at: the kind, its points, and what
// tells it apart.
std::vector<std::string> summary(const std::vector<json> &lines) {
    std::vector<std::string> out;
    for (const json &l : lines) {
        const std::string kind = l["kind"];
        std::string s = kind + " " + std::to_string(l["points"].get<long>());
        if (kind == "round_over")
            s = kind + " " + l["cause"].get<std::string>() + " " + std::to_string(l["reason"].get<int>());
        else if (kind == "round_end")
            s = kind + (l["won"].get<bool>() ? " won" : " lost");
        else if (kind == "game_over")
            s = kind + " " + l["reason"].get<std::string>();
        else if (kind == "bonus")
            s += " = " + std::to_string(l["time"].get<int>()) + "x10 + " + std::to_string(l["deck"].get<int>()) +
                 "x3000 + " + std::to_string(l["long"].get<int>()) + "x3000";
        else if (kind == "orden_placed" || kind == "orden" || kind == "orden_expired")
            s += " at " + std::to_string(l["node"].get<int>());
        else if (kind == "miss" || kind == "draw")
            s = kind + " " + std::to_string(l["card"].get<int>());
        else if (kind == "finished" || kind == "skip")
            s = kind;
        out.push_back(s);
    }
    return out;
}

std::vector<json> of_kinds(const std::vector<json> &lines, const std::vector<std::string> &kinds) {
    std::vector<json> out;
    for (const json &l : lines)
        if (std::find(kinds.begin(), kinds.end(), l["kind"].get<std::string>()) != kinds.end())
            out.push_back(l);
    return out;
}

// The bookkeeping every game keeps, whatever was played.
void check_bookkeeping(const std::vector<json> &lines) {
    long score = 0, earned = 0, goal = 0;
    for (const json &l : lines) {
        const std::string kind = l["kind"];
        const long points = l["points"];
        if (kind == "land")
            score += points;
        EXPECT_EQ(score, l["score"].get<long>()) << l.dump(); // only a landing moves it
        if (kind == "move" || kind == "vanta" || kind == "orden" || kind == "long_run" || kind == "bonus")
            earned += points;
        if (kind == "round_start") {
            const long round = l["round"];
            EXPECT_EQ(std::max(goal, score) + 70000 + 10000 * (round / 2 + 1), points) << l.dump();
            goal = points;
        }
        if (kind == "bonus") {
            EXPECT_EQ(l["time"].get<long>() * 10 + l["deck"].get<long>() * 3000 + l["long"].get<long>() * 3000,
                      points);
        }
    }
    ASSERT_FALSE(lines.empty());
    const json &end = lines.back();
    ASSERT_EQ("end", end["kind"]) << end.dump();
    EXPECT_EQ(0, end["errors"].get<int>());
    EXPECT_EQ(earned, end["score"].get<long>()) << "every point earned has landed";
    EXPECT_EQ(std::max(end["score"].get<long>(), end["hi_score"].get<long>()), end["hi_score"].get<long>());
}

// Places of the tests' own tables: six or seven free cards; 1, 2 and 5 are the
// vanta tops.
const json Seven = json::parse(
    "[[400,120,0,0],[150,250,0,0],[270,250,0,0],[400,250,0,0],[530,250,0,0],[650,250,0,0],[400,380,0,0]]");
const json Six = json(std::vector<json>(Seven.begin(), Seven.begin() + 6));
// Fourteen places on a grid; places 1, 2, 6 and 13 (rows 0 to 3) lie under places
// 3, 4, 7 and 14.
const json Grid = json::parse("[[60,90,3,0],[144,90,4,0],[228,90,0,0],[312,90,0,0],[396,90,0,0],[480,90,7,0],"
                              "[564,90,0,0],[648,90,0,0],[732,90,0,0],[60,215,0,0],[144,215,0,0],[228,215,0,0],"
                              "[312,215,14,0],[396,215,0,0]]");
const json StillBonus = {{"q_bonus", {{"step", 0}}}};

struct Case {
    const char *what;
    json game_case;
    std::vector<std::string> kinds;
    std::vector<std::string> expected;
    long score;
};

std::vector<std::string> Rules = {"round_start", "move",     "vanta",     "long_run",  "orden", "round_over",
                                  "skip",        "round_end", "bonus",    "game_over", "finished"};

TEST(Replay, WholeRoundsScoreAsTheRulesSay) {
    const Case cases[] = {
        // Seed 801 deals 8 open and, on places 1 to 6, 8, 6, 9, 4, 5, 7 (ranks, 0 the
        // ace): one run clears them all. Run points 500 per position, from the fourth
        // card plus the quick bonus (held at 2000); vantas 10000, 20000, 30000; the
        // cleared layout ends the round (no combinations: reason 2) with the run of 6
        // as the longest (6 x 2000), and it is won: 1908 tenths of a second were left
        // at the round's end (4192 ms, the first tick counting 0), 45 cards in the stock.
        {"a cleared layout: a run of six, the three vantas, the bonuses, round 2",
         {{"seeds", {801, 2}}, {"layout", Six}, {"content", StillBonus}, {"passes", script("w12 3 1 6 2 5 4 w750", 36)}},
         Rules,
         {"round_start 80000", "move 500", "vanta 10000", "move 1000", "move 1500", "vanta 20000", "move 4000",
          "vanta 30000", "move 4500", "move 5000", "long_run 12000", "round_over check 2", "round_end won",
          "bonus 172080 = 1908x10 + 45x3000 + 6x3000", "round_start 350580"},
         88500 + 172080},
        // The same run with the shipped quick bonus: it melts from 2000 by 1.6 points a
        // 16 ms tick, each step truncated (2 points), from the second tick on: 122, 159
        // and 196 steps before the fourth, fifth and sixth card.
        {"the quick bonus melts while the run goes on",
         {{"seeds", {801}}, {"layout", Six}, {"passes", script("w12 3 1 6 2 5 4 w100", 36)}},
         {"move"},
         {"move 500", "move 1000", "move 1500", "move 3756", "move 4182", "move 4608"},
         15546 + 60000 + 12000},
        // Ticks of 100 ms at the shipped step of 0.1 take 10 points each: ten of them
        // leave 1900, three ticks of 16 ms (1.6, truncated) 1894 for the fourth card.
        {"the quick bonus melts a whole number of points a tick when the tick gives one",
         {{"seeds", {2}},
          {"passes", json::parse("[[16], [100, null, 10], [16, {\"place\": 26}], [16, {\"place\": 25}], "
                                 "[16, {\"place\": 17}], [16, {\"place\": 28}], [16, null, 100]]")}},
         {"move"},
         {"move 500", "move 1000", "move 1500", "move 3894"},
         -1},
        // A table whose quick bonus melts by 0.3 a millisecond: 100 ms take 30.0000019
        // points, a whole 30 off the value each tick (1700 after ten), then 4.8 each
        // 16 ms tick, truncated: 1685 for the fourth card.
        {"a step of three tenths melts a whole 30 points a 100 ms tick",
         {{"seeds", {2}},
          {"content", {{"q_bonus", {{"step", 0.3}}}}},
          {"passes", json::parse("[[16], [100, null, 10], [16, {\"place\": 26}], [16, {\"place\": 25}], "
                                 "[16, {\"place\": 17}], [16, {\"place\": 28}], [16, null, 100]]")}},
         {"move"},
         {"move 500", "move 1000", "move 1500", "move 3685"},
         -1},
        // Seed 342: a run of six over the three vantas leaves place 4 (a 3) that fits
        // nothing. 76500 points are no end: the round runs on until its 20 s are
        // over; the time-out closes the run (12000), and with 88500 the goal is met.
        {"the goal reached does not end the round: the time-out does, then the bonuses",
         {{"seeds", {342}},
          {"layout", Seven},
          {"content", {{"q_bonus", {{"step", 0}}}, {"timer", {{"full_time", 20000}}}}},
          {"passes", script("w12 2 1 6 7 5 3 w1800", 36)}},
         Rules,
         {"round_start 80000", "vanta 10000", "move 500", "vanta 20000", "move 1000", "move 1500", "move 4000",
          "vanta 30000", "move 4500", "move 5000", "long_run 12000", "round_over timeout 1", "round_end won",
          "bonus 150000 = 0x10 + 44x3000 + 6x3000", "round_start 328500"},
         88500 + 150000},
        {"the time runs out with the goal missed",
         {{"seeds", {1}}, {"content", {{"timer", {{"full_time", 5000}}}}}, {"passes", script("w1000", 0)}},
         Rules,
         {"round_start 80000", "round_over timeout 1", "round_end lost", "game_over Timer is finished!", "finished"},
         0},
        // Seed 1 on the shipped table: the last of the 23 stock cards fits no free card.
        {"the stock drawn with nothing to play: no combinations",
         {{"seeds", {1}},
          {"passes", script("w10 s s s s s s s s s s s s s s s s s s s s s s s s w600", 2)}},
         Rules,
         {"round_start 80000", "round_over check 2", "round_end lost", "game_over No combinations!", "finished"},
         0},
        // The code word, typed with pauses under two seconds; "sk", a pause of more than
        // two seconds and "ip" is not it, nor is "ip" followed at once by "skip". A
        // skipped round is won: 1876 and, in round 2 (180 s), 1724 tenths were left.
        // The table's best (100000) is the hi-score until the score passes it.
        {"skipped rounds are won; the hall of fame's best is the hi-score to beat",
         {{"seeds", {1, 2}},
          {"best", 100000},
          {"passes", script("w200 t:sk w130 t:ip w130 t:skip w900 t:skip w700", 0)}},
         {"round_start", "skip", "round_over", "round_end", "bonus", "hi_score"},
         {"round_start 80000", "skip", "round_over skip 0", "round_end won", "bonus 87760 = 1876x10 + 23x3000 + 0x3000",
          "round_start 177760", "skip", "round_over skip 0", "round_end won",
          "bonus 86240 = 1724x10 + 23x3000 + 0x3000", "hi_score 174000", "round_start 267760"},
         87760 + 86240},
        // Seed 248 on the grid: 10s and Jacks under places 3, 4, 7 and 14. Each orden
        // taken at once is worth 1000 per frame left: 4 on row 0, 3 on row 1, ...
        {"ordens of every row taken at once",
         {{"seeds", {248}},
          {"layout", Grid},
          {"content", StillBonus},
          {"passes", script("w10 s 3 s s s s s s s 1 s 4 s s 2 7 6 s 14 s s 13 w100", 2)}},
         {"orden_placed", "orden", "orden_expired", "vanta"},
         {"orden_placed 4000 at 1", "vanta 10000", "orden 4000 at 1", "orden_placed 3000 at 2", "vanta 20000",
          "orden 3000 at 2", "orden_placed 2000 at 6", "orden 2000 at 6", "orden_placed 1000 at 13",
          "orden 1000 at 13"},
         53500},
        // The same with pauses: the orden on place 1 taken after 6480 ms is in its last
        // frame (1000), place 2's after 2240 ms of 6000 (2000), place 6's after 2144 ms
        // of 4000 (1000); place 13's lasts 2000 ms and expires before its card is played.
        {"ordens lose worth with time and expire",
         {{"seeds", {248}},
          {"layout", Grid},
          {"content", StillBonus},
          {"passes", script("w10 s 3 w381 s s s s s s s 1 s 4 w131 s s 2 7 w131 6 s 14 w131 s s 13 w100", 2)}},
         {"orden_placed", "orden", "orden_expired"},
         {"orden_placed 4000 at 1", "orden 1000 at 1", "orden_placed 3000 at 2", "orden 2000 at 2",
          "orden_placed 2000 at 6", "orden 1000 at 6", "orden_placed 1000 at 13", "orden_expired 0 at 13"},
         -1},
        // Seed 22 on two places on the way to the open pile: place 1 (a 9, 21) fits the
        // open 10 (9) and flies off over place 2 (an 8, 46), which fits it in turn. A
        // click on the open pile while the card is on its way clicks the pile, not
        // place 2 under the card.
        {"the open pile clicked while a card flies to it",
         {{"seeds", {22}},
          {"layout", json::parse("[[100, 300, 0, 0], [280, 300, 0, 0]]")},
          {"content",
           {{"card_list", json::parse("[{\"x\": 700, \"y\": 100, \"dx\": 3, \"dy\": 0, \"visible_cards\": 4, "
                                      "\"visible_opened_cards\": 0}, {\"x\": 460, \"y\": 300, \"dx\": 0, "
                                      "\"dy\": 0, \"visible_cards\": 1, \"visible_opened_cards\": 1}]")},
            {"q_bonus", {{"step", 0}}}}},
          {"passes", script("w12 1 w9 o w60", 0)}},
         {"move", "miss", "draw"},
         {"move 500"},
         500},
        // Seed 1 on the shipped table: an ace (39) does not fit the open 7 (32); place 1
        // lies face down; a right click draws (41) and reaches the open pile too.
        {"a refused card, a face-down card and a right click",
         {{"seeds", {1}}, {"passes", script("w10 21 1 r w100", 2)}},
         {"miss", "draw", "move", "long_run"},
         {"miss 39", "draw 41"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Played played = replay(c.game_case);
        ASSERT_EQ(0, played.status) << played.errors;
        EXPECT_EQ("", played.errors);
        EXPECT_EQ(c.expected, summary(of_kinds(played.lines, c.kinds)));
        check_bookkeeping(played.lines);
        if (c.score >= 0) {
            EXPECT_EQ(c.score, played.lines.back()["score"].get<long>());
        }
    }
}

TEST(Replay, PointsLandWhenTheirNumbersArriveAndTheRoundEndsWhenNothingMoves) {
    const Played played = replay({{"seeds", {801}},
                                  {"layout", Six},
                                  {"content", StillBonus},
                                  {"passes", script("w12 3 1 6 2 5 4 w900", 36)}});
    ASSERT_EQ(0, played.status) << played.errors;
    auto first = [&](const std::string &kind, int round = 1) {
        for (const json &l : played.lines)
            if (l["kind"] == kind && l["round"] == round)
                return l;
        return json();
    };
    // The first card is played at 192 ms; its 500 points land with the flight's 32nd
    // step (512 ms later), the hi-score follows one flight later.
    EXPECT_EQ(192, first("move")["t"].get<int>());
    EXPECT_EQ(0, first("move")["score"].get<int>());
    EXPECT_EQ(704, first("land")["t"].get<int>());
    EXPECT_EQ(500, first("land")["score"].get<int>());
    EXPECT_EQ(1216, first("hi_score")["t"].get<int>());
    // The last card (3152 ms) ends the round by the check, but the round's end waits
    // for the last flights: 64 ticks, to the hi-score and one pass more.
    EXPECT_EQ(3152, first("round_over")["t"].get<int>());
    EXPECT_EQ(4192, first("round_end")["t"].get<int>());
    // The rows fly in (3 x 600 ms), are counted (2000 ms), the total flies (2400 ms)
    // and the next round starts 3000 ms after the total set off. Each step of the
    // chain starts on the tick after the one before ends.
    const int bonus = first("bonus")["t"].get<int>();
    EXPECT_GE(bonus, 4192 + 1800 + 2000);
    EXPECT_LE(bonus, 4192 + 1800 + 2000 + 8 * 16);
    EXPECT_EQ(bonus + 3008, first("round_start", 2)["t"].get<int>());
    for (const json &l : played.lines) {
        if (l["kind"] == "land" && l["points"] == 172080) {
            EXPECT_EQ(bonus + 2400, l["t"].get<int>());
        }
    }
}

TEST(Replay, AGameEndsFinishedOnceTheShatteredCardsAreGone) {
    const Played played = replay(
        {{"seeds", {1}}, {"content", {{"timer", {{"full_time", 5000}}}}}, {"passes", script("w1000", 0)}});
    ASSERT_EQ(0, played.status) << played.errors;
    std::vector<std::string> timeline;
    for (const json &l : played.lines)
        if (l["kind"] != "land" && l["kind"] != "hi_score")
            timeline.push_back(l["kind"].get<std::string>() + "@" + std::to_string(l["t"].get<int>()));
    // 5000 ms of timer over 16 ms ticks (the first counting 0) end in the 314th; the
    // next tick's time-out ends the round, nothing moves, so it ends at once; the
    // cards shatter for 3500 ms (the message's 2000 ms end before).
    EXPECT_EQ((std::vector<std::string>{"round_start@0", "round_over@5040", "round_end@5040", "game_over@5040",
                                        "finished@8576", "end@8576"}),
              timeline);
    EXPECT_TRUE(played.lines.back()["finished"].get<bool>());
}

TEST(Replay, DealsAndRefusedCases) {
    // The deal of a seed, as the table shows it.
    Played deal = replay({{"seeds", {1, 801}}, {"layout", Six}}, "--deal");
    ASSERT_EQ(0, deal.status) << deal.errors;
    ASSERT_EQ(2u, deal.lines.size());
    EXPECT_EQ(801, deal.lines[1]["seed"].get<int>());
    EXPECT_EQ(8, deal.lines[1]["open"].get<int>());
    EXPECT_EQ(json::parse("[21, 6, 9, 30, 5, 33]"), deal.lines[1]["places"]);
    EXPECT_EQ(45u, deal.lines[1]["stock"].size());

    struct Bad {
        json game_case;
        const char *why;
    } bad[] = {
        {json::array(), "a case is a JSON object"},
        {{{"seed", {1}}}, "unknown key \"seed\""},
        {{{"seeds", {-1}}}, "a seed is a whole number"},
        {{{"layout", {{1, 2, 3}}}}, "a place is [x, y, left, right]"},
        {{{"passes", {{16, "jump"}}}}, "unknown action \"jump\""},
        {{{"passes", {{16, {{"place", 0}}}}}}, "a place is a number from 1"},
        {{{"content", {{"timer", nullptr}}}}, "a value is a number"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.why);
        const Played played = replay(b.game_case);
        EXPECT_EQ(1, played.status);
        EXPECT_TRUE(played.lines.empty());
        EXPECT_NE(std::string::npos, played.errors.find(b.why)) << played.errors;
    }
}

} // namespace
