// For the fuzz targets of the game's own files: the program around the card game as
// the replay tool sets it up, made once per process. An 800x600 headless window, the
// shipped settings and the content the build put beside the program, a per-user
// folder of the process's own as the file system's working folder (so a file put
// there is read in place of the shipped one), the engine's components, the players,
// the packages the play stage holds, the local table, and a stage with the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CasualGameStage;
class Vantas;

namespace fuzz {

void start_game();

// The per-user folder, without a trailing '/'.
const std::string &user_dir();

// Writes the bytes to a file below the per-user folder (its folders made) and
// returns its full path; remove_user_file deletes it again, so the shipped file is
// read once more.
std::string put_user_file(const char *relative, const uint8_t *data, size_t size);
void remove_user_file(const char *relative);

// Switches to the stage (entered once into the stage machine under its name) and
// runs the switch; leave_stage goes back to the stage that hosts the game.
void enter_stage(CasualGameStage *stage, const char *name);
void leave_stage();

// One pass of the main loop: the per-tick list and the stage step `ms`.
void tick(int ms);
// One frame drawn, as the stage draws it.
void draw();
// A press and release at a point of the logical screen, through the mouse device.
void click(int x, int y, bool right = false);
// A key pressed and released (an SDL scan code), through the keyboard device.
void key(int scancode);
// The mouse wheel turned by `steps` notches.
void wheel(int steps);

// Plays `passes` passes of 100 ms on a game whose round runs: each pass plays a free
// layout card that fits, or draws from the stock when none does; `choices` bits now
// and then make it click a card that does not fit, the open pile, or the right
// button instead. A frame is drawn every few passes. Stops early when the game is over.
void play(Vantas *game, int passes, uint32_t choices);

// Lets the effects under way run out (a round's end, the bonuses, game over) in at
// most `passes` passes of 100 ms; stops early once the game is over and still, or
// once a round after `round` runs.
void run_out(Vantas *game, int passes, uint32_t round = 0xFFFFFFFFu);

} // namespace fuzz
