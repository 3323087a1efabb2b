// Screen items without a device: the common keys, the tree built through the widget
// factory, look-ups, visibility in the GUI scene, bounds and what a faulty screen
// file does.
#include "GuiFixture.h"

#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_PushButton.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace gui_test {
namespace {

// The items need no device, but they do join the GUI scene, a single instance that outlives a
// test. Counts taken from it are therefore compared with an earlier count and not with fixed
// numbers.
class ScreenItemTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        // Child nodes are looked up by class name in the factory, and a name not found there is
        // skipped without a word, so the types must be registered before a description is read.
        ScreenItem::register_widget_types();
    }
    void TearDown() override { Log::close(); }

    static Scene2D *scene() { return GuiScene::Instance()->scene(); }
    // Gives "category: text" for the lines of one level. The text keeps its line break, which is
    // why the expected strings end in one.
    static std::vector<std::string> lines(char level) {
        std::vector<std::string> out;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level)
                out.push_back(line.category + ": " + line.text);
        return out;
    }
};

TEST_F(ScreenItemTest, CommonKeysAndTheirDefaults) {
    ScreenItem root;
    describe(&root, "PushButton { id:s = \"A\" x = 10 y = 20 z = 7 angle = 0.5 scale_x = 3 scale = 2 shift_x = 1.5 "
                 "shift_y = -2 active:b = false nav_mode:s = \"navHorisontal\" }\n"
                 "PushButton { }\n"
                 "PushButton { z = 0 nav_mode:s = \"navvertical\" }\n"
                 "CheckBox { scale_y = 4 }\n");
    ASSERT_EQ(4u, root.child_count());
    EXPECT_STREQ("/", root.type_name().text());
    EXPECT_EQ(50.0f, root.z) << "a root without z";

    ScreenItem *a = root.child_item(0);
    EXPECT_EQ(PushButton::ClassId(), a->class_id);
    EXPECT_STREQ("PushButton", a->type_name().text());
    EXPECT_STREQ("A", a->id().text());
    EXPECT_EQ(hash_string("A"), a->id_hash());
    EXPECT_EQ(7.0f, a->z);
    EXPECT_FALSE(a->is_active());
    EXPECT_EQ(1.5f, a->shift_x());
    EXPECT_EQ(-2.0f, a->shift_y());
    EXPECT_EQ(NavMode::navHorisontal, a->nav_mode().value);
    // "scale" wins over "scale_x": both scales are 2.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    EXPECT_NEAR(2 * c, a->transform.m[0], 1e-6);
    EXPECT_NEAR(-2 * s, a->transform.m[1], 1e-6);
    EXPECT_EQ(10.0f, a->transform.m[2]);
    EXPECT_NEAR(2 * c, a->transform.m[4], 1e-6);
    EXPECT_EQ(20.0f, a->transform.m[5]);
    EXPECT_EQ(&root, a->parent_item());
    // This one handler is what carries a child's events upwards.
    EXPECT_EQ(1u, a->event_handler_count()) << "the parent listens";

    ScreenItem *b = root.child_item(1);
    EXPECT_EQ(50.0f, b->z);
    EXPECT_TRUE(b->is_active());
    EXPECT_EQ(NavMode::navNone, b->nav_mode().value);
    EXPECT_EQ(0.0f, root.child_item(2)->z) << "z = 0 given in the file stays 0";
    EXPECT_EQ(NavMode::navNone, root.child_item(2)->nav_mode().value) << "the names are case-sensitive";
    EXPECT_EQ(CheckBox::ClassId(), root.child_item(3)->class_id);
    // scale_y alone changes the second row and leaves the horizontal scale at 1.
    EXPECT_EQ(4.0f, root.child_item(3)->transform.m[4]);
    EXPECT_EQ(1.0f, root.child_item(3)->transform.m[0]);
    // The misspelt navigation name in the third button has the right type, so it falls back to
    // navNone without a warning.
    EXPECT_TRUE(lines('W').empty());
    EXPECT_TRUE(lines('E').empty());
}

TEST_F(ScreenItemTest, DefaultIdsNeverCollide) {
    ScreenItem root;
    describe(&root, "PushButton { }\nPushButton { }\nCheckBox { }\n");
    std::vector<std::string> ids;
    for (u32 i = 0; i < root.child_count(); ++i)
        ids.push_back(root.child_item(i)->id().text());
    // Searching backwards from position 0 can only match at the start, so a result of 0 means that
    // the id begins with this prefix.
    EXPECT_EQ(0u, ids[0].rfind("PushButton_", 0));
    EXPECT_EQ(0u, ids[1].rfind("PushButton_", 0));
    EXPECT_EQ(0u, ids[2].rfind("CheckBox_", 0));
    EXPECT_NE(ids[0], ids[1]);
    // The hash must follow the generated id too, or look-ups by hash would miss items that have no
    // id in the file.
    EXPECT_EQ(hash_string(ids[1].c_str()), root.child_item(1)->id_hash());

    // Items made one after another, even at a recycled address, get fresh numbers.
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        ScreenItem *item = PushButton::create();
        describe(item, "");
        // The id is copied into a string of its own here, before the item that holds it is
        // deleted.
        seen.push_back(item->id().text());
        delete item;
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
}

// A missing z key leaves the member alone and does not reset it to 50, so a widget class can start
// with a z of its own.
TEST_F(ScreenItemTest, AWidgetsOwnZIsKeptWhenTheFileHasNone) {
    PushButton item;
    item.z = 100.0f;
    describe(&item, "x = 1\n");
    EXPECT_EQ(100.0f, item.z);
}

// Button is not a registered class, so neither it nor the PushButton inside it is built. The
// color_info block inside KEPT makes no child either, and none of this is logged.
TEST_F(ScreenItemTest, UnknownClassesAreSkippedWithTheirSubtrees) {
    ScreenItem root;
    describe(&root, "Button { id:s = \"GONE\" PushButton { id:s = \"INNER\" } }\n"
                 "PushButton { id:s = \"KEPT\" color_info { r = 1 } }\n");
    ASSERT_EQ(1u, root.child_count());
    EXPECT_STREQ("KEPT", root.child_item(0)->id().text());
    EXPECT_EQ(0u, root.child_item(0)->child_count());
    EXPECT_EQ(nullptr, root.find_child(hash_string("INNER")));
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

// A value of the wrong type counts as a missing key: x stays 0, z stays 50, the item stays active
// and the numeric id is replaced by a generated one. Missing images cost an error line but not the
// button.
TEST_F(ScreenItemTest, WrongTypesAndMissingImagesAreLoggedAndTheRestIsBuilt) {
    ScreenItem root;
    describe(&root, "PushButton { id = 5 x:s = \"ten\" y = 4 active = 1 images:s = \"Nowhere:atlas.button\" "
                 "nav_mode = 3 }\n"
                 "CheckBox { id:s = \"CB\" z:b = true hot_spot { point { x:s = \"a\" y = 1 } point { x = 2 y = 3 } } }\n");
    ASSERT_EQ(2u, root.child_count());
    ScreenItem *button = root.child_item(0);
    EXPECT_EQ(0u, std::string(button->id().text()).rfind("PushButton_", 0)) << "a number is no id";
    EXPECT_EQ(0.0f, button->transform.m[2]);
    EXPECT_EQ(4.0f, button->transform.m[5]);
    EXPECT_TRUE(button->is_active());
    EXPECT_EQ(0u, button->image().frame_count());
    EXPECT_EQ(NavMode::navNone, button->nav_mode().value);
    ScreenItem *box = root.child_item(1);
    EXPECT_EQ(50.0f, box->z);
    // The point with the bad x is kept with x at 0 and not dropped, so the polygon still has both
    // of its corners.
    ASSERT_EQ(2u, box->hot_spot().polygon().count());
    EXPECT_EQ(0.0f, box->hot_spot().polygon()[0].x);
    EXPECT_TRUE(box->is_visible());

    const std::vector<std::string> warnings = lines('W');
    const std::vector<std::string> expected = {
        "ScreenItem: key \"active\" of \"PushButton\" is a number, not a bool: ignored\n",
        "ScreenItem: key \"x\" of \"PushButton\" is a string, not a number: ignored\n",
        "ScreenItem: key \"id\" of \"PushButton\" is a number, not a string: ignored\n",
        "ScreenItem: key \"nav_mode\" of \"PushButton\" is a number, not a string: ignored\n",
        "ScreenItem: key \"z\" of \"CheckBox\" is a bool, not a number: ignored\n",
        "HotSpot: key \"x\" of \"point\" is a string, not a number: ignored\n",
    };
    // Looks for each line anywhere in the log, so neither the order in which the keys are read nor
    // further warnings matter.
    for (const std::string &line : expected)
        EXPECT_NE(warnings.end(), std::find(warnings.begin(), warnings.end(), line)) << line;
    const std::vector<std::string> errors = lines('E');
    EXPECT_NE(errors.end(),
              std::find(errors.begin(), errors.end(), "ScreenItem: can't construct images: Nowhere:atlas.button\n"));
}

// The old children may go only once the new file has been read in full. Three failures are tried
// against the same tree: a path that does not exist, a file that cannot be parsed and a null path.
TEST_F(ScreenItemTest, AScreenFileThatCannotBeReadLeavesTheItemAsItWas) {
    ScreenItem root;
    describe(&root, "PushButton { id:s = \"OLD\" }\n");
    EXPECT_FALSE(root.construct_from_cfg("/nonexistent/screen.lcfg"));
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vantas-gui-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string bad = std::string(pattern) + "/bad.lcfg";
    FILE *f = fopen(bad.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // The file opens, but its PushButton element is closed by a CheckBox tag, so the failure comes
    // from the parser and not from the file system.
    fputs("<?xml version=\"1.0\"?>\n<PushButton id=\"NEW\"></CheckBox>\n", f);
    fclose(f);
    EXPECT_FALSE(root.construct_from_cfg(bad.c_str()));
    EXPECT_FALSE(root.construct_from_cfg(nullptr));
    ASSERT_EQ(1u, root.child_count());
    EXPECT_STREQ("OLD", root.child_item(0)->id().text());
    const std::vector<std::string> errors = lines('E');
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(),
                                      "ScreenItem: can't read screen file \"/nonexistent/screen.lcfg\"\n"));
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), "ScreenItem: can't read screen file \"" + bad + "\"\n"));

    // The same screen from a readable file.
    const std::string good = std::string(pattern) + "/good.lcfg";
    f = fopen(good.c_str(), "wb");
    fputs("PushButton { id:s = \"NEW\" }\n", f);
    fclose(f);
    EXPECT_TRUE(root.construct_from_cfg(good.c_str()));
    ASSERT_EQ(1u, root.child_count());
    EXPECT_STREQ("NEW", root.child_item(0)->id().text());
    // rmdir removes only an empty directory, so both files have to go first.
    unlink(bad.c_str());
    unlink(good.c_str());
    rmdir(pattern);
}

// X occurs twice, inside P and as P's next sibling. Searching in pre-order finds the nested one
// first, where a search level by level would give the sibling.
TEST_F(ScreenItemTest, FindChildSearchesInPreOrder) {
    ScreenItem root;
    describe(&root, "PushButton { id:s = \"P\" PushButton { id:s = \"X\" } PushButton { id:s = \"Q\" } }\n"
                 "PushButton { id:s = \"X\" }\n");
    ScreenItem *first = root.child_item(0);
    EXPECT_EQ(first->child_item(0), root.find_child(hash_string("X")));
    EXPECT_EQ(first->child_item(0), root.find_child_by_name("X"));
    EXPECT_EQ(first->child_item(1), root.find_child_by_name("Q"));
    EXPECT_EQ(nullptr, root.find_child_by_name("x")) << "case-sensitive";
    EXPECT_EQ(nullptr, first->find_child_by_name("P")) << "never the item itself";
    EXPECT_EQ(nullptr, root.find_child(hash_string("none")));
}

// An item is in the scene only while it and all its ancestors are visible. Its own flag is kept
// apart from that, so hiding the root empties the scene of the tree without touching the flags
// below.
TEST_F(ScreenItemTest, VisibilityFollowsTheAncestorsInTheGuiScene) {
    ScreenItem root;
    describe(&root, "PushButton { id:s = \"A\" PushButton { id:s = \"A1\" } }\nPushButton { id:s = \"B\" }\n");
    ScreenItem *a = root.find_child_by_name("A"), *a1 = root.find_child_by_name("A1"),
               *b = root.find_child_by_name("B");
    for (ScreenItem *item : {&root, a, a1, b}) {
        EXPECT_TRUE(item->is_visible());
        EXPECT_TRUE(scene()->contains(item));
    }
    root.set_visible(false);
    for (ScreenItem *item : {&root, a, a1, b}) {
        EXPECT_FALSE(scene()->contains(item));
        EXPECT_FALSE(item->is_visible());
    }
    EXPECT_TRUE(a1->visible_flag()) << "the descendants keep their own flags";
    // Hidden while the root is hidden too. Showing the root again must bring back B but not A,
    // whose own flag is now off, nor A1 beneath it.
    a->set_visible(false);
    root.set_visible(true);
    EXPECT_TRUE(scene()->contains(&root));
    EXPECT_TRUE(scene()->contains(b));
    EXPECT_FALSE(scene()->contains(a));
    EXPECT_FALSE(scene()->contains(a1)) << "hidden with its parent";
    a->set_visible(true);
    EXPECT_TRUE(scene()->contains(a1));
}

// The first tree lists the root and two buttons, the second the root and one check box, so the
// scene must end up with one item fewer.
TEST_F(ScreenItemTest, ASecondDescriptionReplacesTheChildren) {
    ScreenItem root;
    describe(&root, "PushButton { id:s = \"OLD1\" }\nPushButton { id:s = \"OLD2\" }\n");
    const u32 listed = scene()->count();
    describe(&root, "CheckBox { id:s = \"NEW\" }\n");
    ASSERT_EQ(1u, root.child_count());
    EXPECT_STREQ("NEW", root.child_item(0)->id().text());
    EXPECT_EQ(listed - 1, scene()->count()) << "the old children left the scene";
}

TEST_F(ScreenItemTest, DestroyingARootTakesItsTreeOutOfTheScene) {
    const u32 before = scene()->count();
    {
        ScreenItem root;
        describe(&root, "PushButton { PushButton { } }\nCheckBox { }\n");
        // Four items: the root, the button, the button nested in it and the check box.
        EXPECT_EQ(before + 4, scene()->count());
    }
    EXPECT_EQ(before, scene()->count());
}

// An item of a fixed frame size, as a widget with a 40 x 20 picture.
struct Sized : ScreenItem {
    static ScreenItem *create() { return new Sized; }
    // Stands in for a picture, so the bounds can be worked out without images or a device.
    Vector2<float> get_frame_size() override { return Vector2<float>(40.0f, 20.0f); }
};

// Alone at (10, 5), the 40 x 20 item covers 10 to 50 and 5 to 25. The pointer passed in is also
// the result.
TEST_F(ScreenItemTest, BoundsCoverTheItemAndItsDescendantsUnderTheirLocalTransforms) {
    ScreenItem::register_widget("Sized", &Sized::create);
    Sized item;
    describe(&item, "x = 10 y = 5\n");
    ScreenItem::Bounds bounds;
    EXPECT_EQ(&bounds, item.get_bounds(&bounds));
    EXPECT_EQ(5, bounds.top);
    EXPECT_EQ(10, bounds.left);
    EXPECT_EQ(50, bounds.right);
    EXPECT_EQ(25, bounds.bottom);

    // A child far off, and one turned a quarter: each under its own local transform.
    describe(&item, "x = 10 y = 5\nSized { x = 100 y = -7.5 }\nSized { angle = 1.5707963 x = 0 y = 0 }\n");
    // The parent's offset is not added to the children: the far one ends at 100 + 40 = 140, not
    // 150. Its top of -7.5 is cut towards zero to -7.
    item.get_bounds(&bounds);
    EXPECT_EQ(-7, bounds.top);
    // Turned a quarter, the 40 x 20 frame covers about -20 to 0 across and 0 to 40 down, which
    // also gives the bottom of 40. The expected value goes through the same cut to an integer, so
    // rounding in the sine cannot upset the check.
    EXPECT_EQ(i32(-20.0f * std::sin(1.5707963f)), bounds.left) << "the turned child reaches left of 0";
    EXPECT_EQ(140, bounds.right);
    EXPECT_EQ(40, bounds.bottom);
    // The factory is shared with the other tests, so the class added here is taken out again.
    ScreenItem::widget_factory().erase(hash_string("Sized"));
}

// The translations add up to 100 + 5 and 50 + 6, but z does not add up: the child reports its own
// 20 and not 20 plus the root's 30.
TEST_F(ScreenItemTest, WorldPositionIsTheWorldTranslationAndZ) {
    ScreenItem root;
    describe(&root, "x = 100 y = 50 z = 30\nPushButton { x = 5 y = 6 z = 20 }\n");
    float x, y, z;
    root.child_item(0)->world_position(&x, &y, &z);
    EXPECT_EQ(105.0f, x);
    EXPECT_EQ(56.0f, y);
    EXPECT_EQ(20.0f, z);
}

TEST_F(ScreenItemTest, TheFactoryHoldsTheWidgetClasses) {
    HashTab<ScreenItem::Creator> &factory = ScreenItem::widget_factory();
    ASSERT_NE(nullptr, factory.find(hash_string("PushButton")));
    ASSERT_NE(nullptr, factory.find(hash_string("CheckBox")));
    // find gives a pointer to the stored creator function, so it is dereferenced before the call.
    // The new item belongs to the caller, who deletes it below.
    ScreenItem *made = (*factory.find(hash_string("CheckBox")))();
    EXPECT_EQ(0u, static_cast<CheckBox *>(made)->checked);
    EXPECT_TRUE(made->is_active());
    EXPECT_FALSE(made->is_focused());
    // A new item is not visible until a description has been read into it or set_visible is
    // called, so making one does not put it on the screen.
    EXPECT_FALSE(made->visible_flag());
    delete made;
}

} // namespace
} // namespace gui_test
