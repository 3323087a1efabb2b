// Focus, arrow navigation, the mouse hit test and the GUI events bubbling to the
// stage, driven by calling the root's handlers as the input devices do.
#include "GuiFixture.h"

#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_PushButton.h"

namespace gui_test {
namespace {

// The handlers take these codes as they are, and they come back as the second number of a recorded
// event: Down shows up as "X 0 40 0".
enum : int { Enter = 13, Escape = 27, Space = 32, Left = 37, Up = 38, Right = 39, Down = 40 };

// A square hit region of `size` pixels at the item's own origin.
std::string square(int size) {
    // Goes round the corners in order, so square(10) gives (0, 0), (10, 0), (10, 10) and (0, 10).
    // On an item at x = 20 that covers 20 to 30 on the screen.
    const std::string s = std::to_string(size);
    return "hot_spot { point { x = 0 y = 0 } point { x = " + s + " y = 0 } point { x = " + s + " y = " + s +
           " } point { x = 0 y = " + s + " } }";
}

// A plain container, as screen files nest controls.
ScreenItem *make_box() { return new ScreenItem; }

// A test describes a tree with open(), calls the root's handlers directly and then reads two
// results: focus_path() for where the focus went and stage.take() for the events that got out at
// the top. The cursor and the widget factory are shared by all tests in the process, so both are
// set before a test and put back after it.
class EventsTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ScreenItem::register_widget_types();
        ScreenItem::register_widget("Box", &make_box);
        // Parks the cursor away from the items, so that a hit test finds nothing until a test
        // places the cursor itself.
        point_cursor(-100, -100);
    }
    void TearDown() override {
        // The factory outlives the fixture, so the extra class is taken out again and other tests
        // see only the regular ones.
        ScreenItem::widget_factory().erase(hash_string("Box"));
        point_cursor(-100, -100);
        Log::close();
    }

    // The description has to come first, since setting the focus on the root hands it to the first
    // active child and needs the children to exist. The stage is listed as the root's handler and
    // so receives what bubbles past it. A failed ASSERT leaves only this function, not the calling
    // test.
    void open(const std::string &text) {
        Desc desc(text);
        ASSERT_TRUE(desc.ok);
        root.process_desc(desc.root());
        root.add_event_handler(&stage);
        root.set_visible(true);
        root.set_focus(true, -1);
    }
    static void point_cursor(float x, float y) {
        Cursor *cursor = Cursor::Instance();
        // With the hot point at zero, the position given is the very point that the hit test uses.
        cursor->hot_point = {0, 0};
        cursor->position = {x, y, 25.0f};
    }
    // The ids along the focus path below the root.
    std::string focus_path() const {
        // Follows the focused child index down until an item has none (-1). A focused button
        // inside a row gives "ROW/R1"; a root with no focused child gives an empty string.
        std::string path;
        for (const ScreenItem *item = &root; item->focused_child_index() >= 0;) {
            item = item->child_item(u32(item->focused_child_index()));
            path += (path.empty() ? "" : "/") + std::string(item->id().text());
        }
        return path;
    }
    // Null if the id is not in the tree, and the tests use the result without a check, so the id
    // must match the description exactly, case included.
    ScreenItem *item(const char *id) { return root.find_child_by_name(id); }

    ScreenItem root;
    // Keeps each event as text in the form "id device code number". take() hands the list over and
    // empties it, so a later call sees only what came since.
    RecordingStage stage;
};

// Down from C wraps to A, and Up from A wraps back to C.
TEST_F(EventsTest, ArrowsMoveTheFocusRoundAVerticalRoot) {
    open("nav_mode:s = \"navVertical\"\nPushButton { id:s = \"A\" }\nPushButton { id:s = \"B\" }\n"
         "PushButton { id:s = \"C\" }\n");
    EXPECT_EQ("A", focus_path());
    const struct {
        int key;
        const char *focus;
    } steps[] = {{Down, "B"}, {Down, "C"}, {Down, "A"}, {Up, "C"}, {Up, "B"}, {Left, "B"}, {Right, "B"}};
    for (const auto &step : steps) {
        root.on_key_down(step.key);
        EXPECT_EQ(step.focus, focus_path()) << "after key " << step.key;
    }
    // Arrows this root does not use reach the stage as plain keys; the moves did not.
    EXPECT_EQ((std::vector<std::string>{"B 0 37 0", "B 0 39 0"}), stage.take());
    // The focus flag of the items left behind must be cleared as well; the path alone would not
    // show a second focused item.
    EXPECT_FALSE(item("A")->is_focused());
    EXPECT_FALSE(item("C")->is_focused());
}

// Right from A passes over B to C, and Left from C passes over it back to A. The last Left wraps
// from A to C. A check box is a stop just like a push button.
TEST_F(EventsTest, InactiveChildrenAreSkippedBothWays) {
    open("nav_mode:s = \"navHorisontal\"\nPushButton { id:s = \"A\" }\nPushButton { id:s = \"B\" active:b = false }\n"
         "CheckBox { id:s = \"C\" }\n");
    root.on_key_down(Right);
    EXPECT_EQ("C", focus_path());
    root.on_key_down(Left);
    EXPECT_EQ("A", focus_path());
    root.on_key_down(Left);
    EXPECT_EQ("C", focus_path());
    EXPECT_TRUE(stage.take().empty());
}

// A nested row does not wrap round inside itself: when it runs out of active children, the move
// goes on in its parent. The walk is L, R1, R2, END and then the same way back, with R3 inactive
// and the plain ScreenItem never a stop.
TEST_F(EventsTest, NestedRowsHandTheMoveToTheLevelAbove) {
    open("nav_mode:s = \"navHorisontal\"\n"
         "PushButton { id:s = \"L\" }\n"
         "ScreenItem { }\n" // not a widget class: skipped
         "Box { id:s = \"ROW\" nav_mode:s = \"navHorisontal\" PushButton { id:s = \"R1\" } "
         "PushButton { id:s = \"R2\" } PushButton { id:s = \"R3\" active:b = false } }\n"
         "PushButton { id:s = \"END\" }\n");
    EXPECT_EQ("L", focus_path());
    root.on_key_down(Right);
    EXPECT_EQ("ROW/R1", focus_path()) << "moving forwards into a row focuses its first active child";
    root.on_key_down(Right);
    EXPECT_EQ("ROW/R2", focus_path());
    root.on_key_down(Right);
    EXPECT_EQ("END", focus_path()) << "past the row's last active child";
    EXPECT_FALSE(item("R2")->is_focused());
    root.on_key_down(Left);
    EXPECT_EQ("ROW/R2", focus_path()) << "moving backwards into a row focuses its last active child";
    // Two moves: R2 to R1 inside the row, then out of its front end to L.
    root.on_key_down(Left);
    root.on_key_down(Left);
    EXPECT_EQ("L", focus_path());
    EXPECT_TRUE(stage.take().empty());
}

TEST_F(EventsTest, NavigationWithNothingToFocusEndsAtTheStage) {
    // No child at all, no active child, and a focus that was never given: none of
    // them may hang or divide by zero.
    open("nav_mode:s = \"navVertical\"\n");
    // The key leaves no record, as no focused child is there to raise it. The event made by hand
    // below goes in as if a child had sent it, and so it is the one that reaches the stage.
    root.on_key_down(Down);
    GuiEvent arrow("X", GuiEvent::DeviceKeyboard, Down);
    root.on_gui_event(arrow);
    EXPECT_EQ((std::vector<std::string>{"X 0 40 0"}), stage.take());

    // Both children are inactive, so the search has to give up after one round, leave the focus
    // index at -1 and pass the event on.
    ScreenItem lonely;
    Desc desc("nav_mode:s = \"navVertical\"\nPushButton { active:b = false }\nPushButton { active:b = false }\n");
    lonely.process_desc(desc.root());
    lonely.add_event_handler(&stage);
    GuiEvent up("Y", GuiEvent::DeviceKeyboard, Up);
    lonely.on_gui_event(up);
    EXPECT_EQ(-1, lonely.focused_child_index());
    EXPECT_EQ((std::vector<std::string>{"Y 0 38 0"}), stage.take());

    // Without a focused child, Down begins at the first active child, A, and Up at the last one,
    // which is B because C is inactive.
    ScreenItem unfocused;
    Desc three("nav_mode:s = \"navVertical\"\nPushButton { id:s = \"A\" }\nPushButton { id:s = \"B\" }\n"
               "PushButton { id:s = \"C\" active:b = false }\n");
    unfocused.process_desc(three.root());
    GuiEvent down("Z", GuiEvent::DeviceKeyboard, Down);
    unfocused.on_gui_event(down);
    EXPECT_EQ("A", std::string(unfocused.child_item(u32(unfocused.focused_child_index()))->id().text()));
    unfocused.child_item(0)->set_focus(false, -1);
    GuiEvent up2("Z", GuiEvent::DeviceKeyboard, Up);
    unfocused.on_gui_event(up2);
    EXPECT_EQ("B", std::string(unfocused.child_item(u32(unfocused.focused_child_index()))->id().text()));

    // A nested container with no active child passes the arrow up.
    ScreenItem outer;
    Desc nested("nav_mode:s = \"navVertical\"\nPushButton { id:s = \"BOX\" nav_mode:s = \"navVertical\" "
                "PushButton { active:b = false } }\nPushButton { id:s = \"NEXT\" }\n");
    outer.process_desc(nested.root());
    outer.set_focus(true, -1);
    // The event goes straight to the inner container. That one has no active child to move to, so
    // its parent makes the move and NEXT gets the focus.
    outer.child_item(0)->on_gui_event(down);
    EXPECT_STREQ("NEXT", outer.child_item(u32(outer.focused_child_index()))->id().text());
}

// The key enters at the root, goes down to the focused button and comes back up as an event. The
// root passes it to the stage once and keeps the button's id as the sender.
TEST_F(EventsTest, KeysBubbleToTheStageOnceWithTheSendersId) {
    open("PushButton { id:s = \"PUSH_BUTTON_SYNCHRONIZE\" }\nPushButton { id:s = \"OTHER\" }\n");
    root.on_key_down(Enter);
    root.on_key_down(Escape);
    root.on_key_up(Enter); // buttons raise nothing on release
    EXPECT_EQ((std::vector<std::string>{"PUSH_BUTTON_SYNCHRONIZE 0 13 0", "PUSH_BUTTON_SYNCHRONIZE 0 27 0"}),
              stage.take());

    // An inactive container stops what its children raise; an inactive root takes no keys.
    root.child_item(0)->set_active(false);
    root.on_key_down(Enter);
    EXPECT_EQ((std::vector<std::string>{"PUSH_BUTTON_SYNCHRONIZE 0 13 0"}), stage.take())
        << "an inactive leaf still raises what reaches it";
    root.set_active(false);
    root.on_key_down(Enter);
    EXPECT_TRUE(stage.take().empty());
}

TEST_F(EventsTest, AnInactiveAncestorStopsTheEvent) {
    open("Box { id:s = \"BOX\" PushButton { id:s = \"LEAF\" } }\n");
    EXPECT_EQ("BOX/LEAF", focus_path());
    // Switched off only after open() has put the focus on LEAF. Sending from the leaf itself then
    // tests the way up alone, without the root's key handling.
    item("BOX")->set_active(false);
    GuiEvent e("LEAF", GuiEvent::DeviceKeyboard, Enter);
    item("LEAF")->send_event(e);
    EXPECT_TRUE(stage.take().empty());
}

TEST_F(EventsTest, CharactersFollowTheFocusThroughInactiveItems) {
    // Static because the member functions of a local class cannot use the automatic variables of
    // the function around it.
    static std::string typed;
    struct CharSink : PushButton {
        static ScreenItem *create() { return new CharSink; }
        void on_char(int c) override { typed += char(c); }
    };
    ScreenItem::register_widget("CharSink", &CharSink::create);
    open("Box { id:s = \"BOX\" CharSink { id:s = \"EDIT\" } }\n");
    // Both levels above the edit item are switched off after the focus was set, so the character
    // has to pass two inactive items on its way down.
    root.set_active(false);
    item("BOX")->set_active(false);
    root.on_char('q');
    root.on_key_down('Q');
    EXPECT_EQ("q", typed) << "a character, unlike a key";
    ScreenItem::widget_factory().erase(hash_string("CharSink"));
}

// The regions cover x 0 to 10 and 20 to 30, so the cursor at 25 is on B and at 15 falls in the
// gap. Had the event come before the focus change, it could have carried A's id.
TEST_F(EventsTest, AClickFocusesThenRaisesOneEventAndTheReleaseNone) {
    open("PushButton { id:s = \"A\" x = 0 " + square(10) + " }\nPushButton { id:s = \"B\" x = 20 " + square(10) +
         " }\n");
    EXPECT_EQ("A", focus_path());
    point_cursor(25, 5);
    root.on_button_down(0);
    EXPECT_EQ("B", focus_path());
    // The capture is the index of the pressed child, here 1 for B; -1 means that no child holds
    // the mouse.
    EXPECT_EQ(1, root.mouse_capture());
    root.on_button_up(0);
    EXPECT_EQ(-1, root.mouse_capture());
    root.on_button_down(1);
    root.on_button_up(1);
    EXPECT_EQ((std::vector<std::string>{"B 1 0 0", "B 1 1 0"}), stage.take());

    // Outside every hot spot: nothing at all.
    point_cursor(15, 5);
    root.on_button_down(0);
    root.on_button_up(0);
    EXPECT_EQ("B", focus_path());
    EXPECT_TRUE(stage.take().empty());
}

TEST_F(EventsTest, TheReleaseGoesToThePressedChildWhereverTheCursorIs) {
    struct Releases : PushButton {
        static ScreenItem *create() { return new Releases; }
        // The last number, 9, tells the release apart from the press, which raises 0 there.
        void on_button_up(int b) override { raise_event(GuiEvent::DeviceMouse, u32(b), 9); }
    };
    ScreenItem::register_widget("Releases", &Releases::create);
    open("Releases { id:s = \"R\" " + square(10) + " }\n");
    point_cursor(5, 5);
    root.on_button_down(0);
    // Both the cursor and the move leave the 10-pixel region while the button is held. The release
    // still arrives, because it follows the capture and not a new hit test.
    point_cursor(40, 40);
    root.on_move(35, 35, 1);
    root.on_button_up(0);
    EXPECT_EQ((std::vector<std::string>{"R 1 0 0", "R 1 0 9"}), stage.take());
    EXPECT_EQ(-1, root.mouse_capture());
    // Deactivation ends a capture too.
    point_cursor(5, 5);
    root.on_button_down(0);
    root.set_active(false);
    EXPECT_EQ(-1, root.mouse_capture());
    ScreenItem::widget_factory().erase(hash_string("Releases"));
}

// Each case builds its own screen and clicks at (5, 5). SQ in a description stands for the
// 10-pixel region, and a winner of "-" means that the first child is hidden and nobody should take
// the click.
TEST_F(EventsTest, TheFrontMostChildUnderTheCursorTakesTheClick) {
    const struct {
        const char *name;
        const char *children;
        const char *winner; // "" for nobody
    } cases[] = {
        {"smaller z wins", "PushButton { id:s = \"BACK\" z = 40 SQ }\nPushButton { id:s = \"FRONT\" z = 30 SQ }\n",
         "FRONT"},
        {"equal z: first in order", "PushButton { id:s = \"ONE\" z = 30 SQ }\nPushButton { id:s = \"TWO\" z = 30 SQ }\n",
         "ONE"},
        {"behind its parent", "PushButton { id:s = \"P\" z = 50 SQ PushButton { id:s = \"KID\" z = 60 SQ } }\n", "P"},
        {"in front of its parent", "Box { id:s = \"P\" z = 60 PushButton { id:s = \"KID\" z = 60 SQ } }\n",
         "P/KID"},
        {"empty regions", "PushButton { id:s = \"E\" PushButton { id:s = \"F\" } }\n", ""},
        {"hidden", "PushButton { id:s = \"H\" SQ }\n", "-"},
        {"inactive", "PushButton { id:s = \"I\" active:b = false SQ }\nPushButton { id:s = \"J\" z = 70 SQ }\n", "J"},
    };
    for (const auto &c : cases) {
        // The root needs a z behind its children. Left at the default of 50, it would have the
        // children at 60 and 70 behind it, and an item behind its parent does not get the click.
        std::string text = std::string("z = 100\n") + c.children;
        // The search starts again from the front each time and ends because the text put in
        // contains no SQ.
        for (size_t at; (at = text.find("SQ")) != std::string::npos;)
            text.replace(at, 2, square(10));
        ScreenItem screen;
        RecordingStage recorder;
        Desc desc(text);
        ASSERT_TRUE(desc.ok) << c.name;
        screen.process_desc(desc.root());
        screen.add_event_handler(&recorder);
        if (std::string(c.winner) == "-")
            screen.child_item(0)->set_visible(false);
        point_cursor(5, 5);
        screen.on_button_down(0);
        std::vector<std::string> got = recorder.take();
        std::string path;
        // The click leaves a capture at each level it went through, so following the indices names
        // the item that took it, such as P/KID.
        for (const ScreenItem *at = &screen; at->mouse_capture() >= 0;) {
            at = at->child_item(u32(at->mouse_capture()));
            path += (path.empty() ? "" : "/") + std::string(at->id().text());
        }
        std::string winner = std::string(c.winner) == "-" ? "" : c.winner;
        EXPECT_EQ(winner, path) << c.name;
        // Whoever wins raises exactly one event, so a click is not also reported by the parent or
        // by an item further back.
        EXPECT_EQ(winner.empty() ? 0u : 1u, got.size()) << c.name;
    }
}

TEST_F(EventsTest, TheMouseCarriesTheFocusUnlessAnItemKeepsIt) {
    open("PushButton { id:s = \"A\" x = 0 " + square(10) + " }\nPushButton { id:s = \"B\" x = 20 " + square(10) +
         " }\nPushButton { id:s = \"C\" x = 40 " + square(10) + " }\n");
    point_cursor(25, 5);
    // The arguments stay the same in all the moves here; what changes the result is the cursor
    // position and the hover flags.
    root.on_move(1, 0, 1);
    EXPECT_EQ("B", focus_path());
    // An item that keeps the focus (as an edit box does) holds it while the mouse passes.
    item("B")->set_hover_focus(false);
    point_cursor(45, 5);
    root.on_move(1, 0, 1);
    EXPECT_EQ("B", focus_path());
    // B is released before C is made to refuse, so the focus staying on B is now due to C alone.
    item("B")->set_hover_focus(true);
    item("C")->set_hover_focus(false);
    root.on_move(1, 0, 1);
    EXPECT_EQ("B", focus_path()) << "nor can it take the focus by hovering";
    item("C")->set_hover_focus(true);
    root.on_move(1, 0, 1);
    EXPECT_EQ("C", focus_path());
    EXPECT_TRUE(stage.take().empty());
}

// open() has focused A. Activating the root runs a hit test at (22, 2), inside B's region from 20
// to 30, and moves the focus there without a mouse move or a click.
TEST_F(EventsTest, ActivatingARootFocusesTheControlUnderTheCursor) {
    open("PushButton { id:s = \"A\" x = 0 " + square(10) + " }\nPushButton { id:s = \"B\" x = 20 " + square(10) +
         " }\n");
    point_cursor(22, 2);
    root.set_active(true);
    EXPECT_EQ("B", focus_path());
    root.set_visible(false);
    root.set_focus(false, -1);
    root.set_active(false);
    EXPECT_EQ("", focus_path());
}

// The stage is already listed by open(), so adding it again changes nothing and the adder makes
// two. The adder then lists a third handler while the event is being handed round, so the walk
// over the list must cope with its growing and still reach the new entry.
TEST_F(EventsTest, HandlersAreListedOnceAndAddedOnesHearTheSameEvent) {
    open("PushButton { id:s = \"A\" }\n");
    RecordingStage late;
    struct Adder : GuiEventHandler {
        ScreenItem *item;
        GuiEventHandler *add;
        void on_gui_event(GuiEvent &) override { item->add_event_handler(add); }
    } adder;
    adder.item = &root;
    adder.add = &late;
    root.add_event_handler(&stage);
    root.add_event_handler(&adder);
    EXPECT_EQ(2u, root.event_handler_count());
    root.on_key_down(Space);
    EXPECT_EQ(1u, stage.take().size());
    EXPECT_EQ(1u, late.take().size());
    EXPECT_EQ(3u, root.event_handler_count());
}

} // namespace
} // namespace gui_test
