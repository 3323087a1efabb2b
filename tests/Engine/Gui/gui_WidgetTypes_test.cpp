// The widget types the engine ships: each one is made by its class name from a
// screen file once the types are registered, as the program registers them at start.
#include "GuiFixture.h"
#include "TempDir.h"

#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_EditBoxController.h"
#include "Engine/Gui/gui_Image.h"
#include "Engine/Gui/gui_ImageWithGap.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_Panel.h"
#include "Engine/Gui/gui_PushButton.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_Viewer.h"
#include "Engine/Gui/gui_VirtualKeyboard.h"
#include "Engine/Gui/gui_WinEditBox.h"

#include <fstream>

namespace gui_test {
namespace {

// The cast gives null for a null item or an unrelated class, but an object of a class derived from
// W passes too, so the test also compares class ids.
template <class W> bool is_a(ScreenItem *item) { return dynamic_cast<W *>(item) != nullptr; }

// Both functions are kept as pointers, so ClassId runs inside the test and not while the table is
// being initialised.
struct WidgetType {
    const char *name;
    u32 (*class_id)();
    bool (*made_as)(ScreenItem *);
};

// The leading :: makes lookup start at global scope, so the widget class is taken and not an Image
// visible inside gui_test. A type without a row here is not tested.
const WidgetType Shipped[] = {
    {"CheckBox", &CheckBox::ClassId, &is_a<CheckBox>},
    {"Image", &::Image::ClassId, &is_a<::Image>},
    {"Label", &Label::ClassId, &is_a<Label>},
    {"ListBox", &ListBox::ClassId, &is_a<ListBox>},
    {"Panel", &Panel::ClassId, &is_a<Panel>},
    {"PushButton", &PushButton::ClassId, &is_a<PushButton>},
    {"Slider", &Slider::ClassId, &is_a<Slider>},
    {"Viewer", &Viewer::ClassId, &is_a<Viewer>},
    {"WinEditBox", &WinEditBox::ClassId, &is_a<WinEditBox>},
    {"VirtualKeyboard", &VirtualKeyboard::ClassId, &is_a<VirtualKeyboard>},
    {"EditBoxController", &EditBoxController::ClassId, &is_a<EditBoxController>},
    {"ImageWithGap", &ImageWithGap::ClassId, &is_a<ImageWithGap>},
};

class WidgetTypesTest : public GuiTest {};

TEST_F(WidgetTypesTest, EveryShippedTypeIsMadeByItsNameFromAScreenFile) {
    TempDir temp("widgets");
    ASSERT_TRUE(temp.ok());
    for (const WidgetType &type : Shipped) {
        SCOPED_TRACE(type.name);
        const std::string file = temp.file(std::string(type.name) + ".lcfg");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before construct_from_cfg reads it. For Label the file holds: Label { id:s =
        // "MADE" }.
        std::ofstream(file) << type.name << " { id:s = \"MADE\" }\n";
        // A new root for each type keeps the count below at one.
        ScreenItem root;
        ASSERT_TRUE(root.construct_from_cfg(file.c_str()));
        ASSERT_EQ(1u, root.child_count());
        ScreenItem *made = root.child_item(0);
        EXPECT_TRUE(type.made_as(made));
        // The id must equal both the hash of the name written in the file and the class's own
        // ClassId, so a mismatch between the two fails here.
        EXPECT_EQ(hash_string(type.name), made->class_id);
        EXPECT_EQ(type.class_id(), made->class_id);
        EXPECT_STREQ(type.name, made->type_name().text());
        EXPECT_STREQ("MADE", made->id().text());
    }
}

} // namespace
} // namespace gui_test
