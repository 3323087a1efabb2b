// The widget classes the engine ships, entered in the widget factory. They are
// listed here, above the widgets, so that ScreenItem knows none of its subclasses;
// the program's start calls this, so the linker keeps every class it names.
#include "Engine/Gui/gui_CheckBox.h"
#include "Engine/Gui/gui_EditBoxController.h"
#include "Engine/Gui/gui_Image.h"
#include "Engine/Gui/gui_ImageWithGap.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_Panel.h"
#include "Engine/Gui/gui_PushButton.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Gui/gui_Slider.h"
#include "Engine/Gui/gui_Viewer.h"
#include "Engine/Gui/gui_VirtualKeyboard.h"
#include "Engine/Gui/gui_WinEditBox.h"

void ScreenItem::register_widget_types() {
    // The twelve classes in their registration order.
    register_widget("CheckBox", &CheckBox::create);
    register_widget("Image", &Image::create);
    register_widget("Label", &Label::create);
    register_widget("ListBox", &ListBox::create);
    register_widget("Panel", &Panel::create);
    register_widget("PushButton", &PushButton::create);
    register_widget("Slider", &Slider::create);
    register_widget("Viewer", &Viewer::create);
    register_widget("WinEditBox", &WinEditBox::create);
    register_widget("VirtualKeyboard", &VirtualKeyboard::create);
    register_widget("EditBoxController", &EditBoxController::create);
    register_widget("ImageWithGap", &ImageWithGap::create);
}
