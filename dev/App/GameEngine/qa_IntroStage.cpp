// The intro: every direct child of the logo screen in turn, faded by its share of
// the interval, then the main menu.
#include "App/GameEngine/qa_IntroStage.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Resource/ResourceCache.h"

#include <cmath>
#include <new>

namespace {
const char *const Category = "IntroStage";
const u32 MainMenuId = stage_id("MainMenuStage");
} // namespace

const char *const IntroStage::ScreenFile = "./GUI/menu-DevLogo.lcfg";
const char *const IntroStage::Package = "logo";

CasualGameStage *IntroStage::create() { return new (std::nothrow) IntroStage; }

IntroStage::IntroStage() : _elapsed(0), _interval(DefaultInterval) {}

void IntroStage::on__enter() {
    ResourceCache::Instance()->load_package(Package);
    // One read of the screen file serves the screen and the interval.
    DataTree tree;
    const bool read = LoadConfig(ScreenFile, &tree) && tree.root();
    if (read)
        root.process_desc(tree.root());
    else
        Log::error(Category, "can't read screen file \"%s\"\n", ScreenFile);
    setup_cursor();
    root.add_event_handler(this);
    show_screen(root, true);

    _interval = DefaultInterval;
    if (read) {
        if (const DataAttribute *a = tree.root()->find_attribute("present_interval")) {
            // Every step divides by it: what cannot be an interval takes the default.
            // The logos' time adds up in 32 bits: an interval beyond ten minutes is cut.
            const i32 interval = a->is_number() ? static_cast<int>(*a) : 0;
            if (interval > MaxInterval) {
                _interval = MaxInterval;
                Log::warning(Category, "present_interval of \"%s\" is %i ms, %i ms taken\n", ScreenFile, interval,
                             _interval);
            } else if (interval > 0) {
                _interval = interval;
            } else {
                Log::warning(Category, "present_interval of \"%s\" is no positive number, %i ms taken\n",
                             ScreenFile, _interval);
            }
        }
    }
    _elapsed = 0;
    for (u32 i = 0; i < root.child_count(); ++i)
        root.child_item(i)->set_transparency(100.0f);
}

void IntroStage::on__leave() {
    show_screen(root, false);
    ResourceCache::Instance()->unload_package(Package);
}

void IntroStage::update(int ms) {
    _elapsed += ms;
    const i32 logo = _elapsed / _interval;
    const u32 count = root.child_count();
    if (u32(logo) >= count) {
        app->switch_to(MainMenuId);
        return;
    }
    const f32 f = f32(_elapsed % _interval) / f32(_interval);
    // A single logo fades in and out; of several each starts clear and fades out.
    const f32 t = count <= 1 ? 1.0f - std::sin(3.141592f * f) : f;
    root.child_item(u32(logo))->set_transparency(t * 100.0f);
}

void IntroStage::on_gui_event(GuiEvent &) {}
