// EditBoxController: opening the keyboard for a box, mirroring its keys, closing it.
#include "Engine/Gui/gui_EditBoxController.h"

#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_VirtualKeyboard.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Win32/Input.h"

namespace {

const char *const Category = "EditBoxController";

u32 ok_code() {
    static const u32 code = hash_string("ok");
    return code;
}

u32 cancel_code() {
    static const u32 code = hash_string("cancel");
    return code;
}

} // namespace

u32 EditBoxController::ClassId() {
    static const u32 id = hash_string("EditBoxController");
    return id;
}

ScreenItem *EditBoxController::create() { return new EditBoxController; }

EditBoxController::EditBoxController() : _vk(nullptr), _current(nullptr) {
    _hover_focus = false;
    // The mouse reaches the children through their own regions.
    _hot_spot.set_polygon(Array<Vector2<float>>(mem_tmp()));
}

EditBoxController::~EditBoxController() {}

void EditBoxController::process_desc(const DataNode *desc) {
    // The old children go with the description.
    _vk = nullptr;
    _current = nullptr;
    _saved_text = "";
    ScreenItem::process_desc(desc);
    for (u32 i = 0; i < child_count() && !_vk; ++i)
        if (child_item(i)->class_id == VirtualKeyboard::ClassId())
            _vk = static_cast<VirtualKeyboard *>(child_item(i));
    if (!_vk) {
        Log::error(Category, "\"%s\" has no VirtualKeyboard: its boxes are edited without one\n", _id.text());
        return;
    }
    _vk->set_visible(false);
    _vk->set_active(false);
}

bool EditBoxController::is_open() const { return _vk && _vk->is_active() && _vk->visible_flag(); }

void EditBoxController::_open(WinEditBox *box) {
    // A box clicked past the open keyboard takes it over; the first box keeps what
    // was typed and is usable again.
    if (_current && _current != box && is_open())
        _current->set_active(true);
    _current = box;
    box->set_active(false);
    box->set_focus(false, -1);
    _saved_text = box->text();
    _vk->set_visible(true);
    _vk->set_active(true);
    _vk->set_focus(true, -1);
    // A password stays hidden on the keyboard too.
    if (_vk->edit_box())
        _vk->edit_box()->set_masked(box->is_masked());
    _vk->set_text(_saved_text);
    _vk->listen_to_gamepads(true);
}

void EditBoxController::_close(bool keep) {
    if (_current) {
        if (!keep)
            _current->set_text(_saved_text);
        _current->set_active(true);
        _current->set_focus(true, -1);
    }
    _vk->set_visible(false);
    _vk->set_active(false);
    _vk->set_focus(false, -1);
    _vk->listen_to_gamepads(false);
    // Nothing reads the copy after closing; a password is not kept longer than needed.
    _saved_text = "";
}

void EditBoxController::on_gui_event(GuiEvent &e) {
    ScreenItem *sender = find_child_by_name(e.sender_id.text());
    if (sender && _vk) {
        const bool keyboard = e.device == GuiEvent::DeviceKeyboard, mouse = e.device == GuiEvent::DeviceMouse;
        if (sender->class_id == WinEditBox::ClassId() && (mouse || (keyboard && e.code == VK_RETURN))) {
            _open(static_cast<WinEditBox *>(sender));
        } else if (sender->class_id == VirtualKeyboard::ClassId()) {
            const bool cancel = (mouse && e.code == cancel_code()) || (keyboard && e.code == VK_ESCAPE);
            const bool ok = (mouse && e.code == ok_code()) || (keyboard && e.code == VK_RETURN);
            if (cancel || ok) {
                _close(ok);
                return;
            }
            if (_current) {
                _current->set_text(AString(_vk->get_text()));
                _vk->set_text(AString(_current->text()));
            }
        }
    }
    ScreenItem::on_gui_event(e);
}
