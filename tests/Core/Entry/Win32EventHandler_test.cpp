// The two-slot table of raw message handlers.
#include "Core/Base/Assert.h"
#include "Core/Entry/Win32EventHandler.h"

#include <gtest/gtest.h>

namespace {

// Remembers the last message it got and answers with a fixed number, so a test can tell from the
// returned value which handler a slot called.
struct Answer : Win32EventHandler {
    explicit Answer(LRESULT r) : result(r) {}
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        last_message = message;
        last_w = wparam;
        last_l = lparam;
        return result;
    }
    LRESULT result;
    UINT last_message = 0;
    WPARAM last_w = 0;
    LPARAM last_l = 0;
};

TEST(Win32EventHandler, OccupiedSlotKeepsItsFirstHandler) {
    Answer first(7), second(9);
    Win32EventHandler::RegisterHandler(Win32EventHandler::KeyboardSlot, &first);
    // The slot is taken, so this registration changes nothing: the message below still returns 7,
    // not 9, and second sees nothing.
    Win32EventHandler::RegisterHandler(Win32EventHandler::KeyboardSlot, &second);
    EXPECT_EQ(7, Win32EventHandler::ProcessWndMsg(0, 0x100, 65, 3));
    EXPECT_EQ(0x100u, first.last_message);
    EXPECT_EQ(65u, first.last_w);
    EXPECT_EQ(3, first.last_l);
    EXPECT_EQ(0u, second.last_message);
    // Slot 0 is the same slot as KeyboardSlot, so this frees the one filled above.
    Win32EventHandler::UnRegisterHandler(0);
    EXPECT_EQ(0, Win32EventHandler::ProcessWndMsg(0, 0x100, 65, 3)); // empty slot
    Win32EventHandler::RegisterHandler(0, &second);
    EXPECT_EQ(9, Win32EventHandler::ProcessWndMsg(0, 0x101, 0, 0));
    EXPECT_EQ(nullptr, Win32EventHandler::Handler(1));
    // The table is static and outlives this test, while the handlers are locals; the slot has to
    // be emptied before they go.
    Win32EventHandler::UnRegisterHandler(0);
}

TEST(Win32EventHandler, SlotOutOfRangeIsAnAssertion) {
    Answer a(1);
    // With two slots, 0 and 1, the index 2 is the first one outside.
    EXPECT_THROW(Win32EventHandler::RegisterHandler(2, &a), AssertionFailure);
    EXPECT_THROW(Win32EventHandler::UnRegisterHandler(2), AssertionFailure);
    EXPECT_THROW(Win32EventHandler::ProcessWndMsg(2, 0, 0, 0), AssertionFailure);
}

} // namespace
