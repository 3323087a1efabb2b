// The clock picture's description.
#include "Engine/Scene/TimerVisual.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"

bool TimerVisual::construct(const char *file) {
    DataTree tree;
    if (!LoadConfig(file, &tree))
        return false;
    DataNode *root = tree.root();
    process_desc(root ? root->find_child("timer") : nullptr);
    return true;
}

void TimerVisual::process_desc(DataNode *desc) {
    if (!desc)
        return;
    VisualObject::process_desc(desc);
    _frame_count = _image.frame_count();
}
