// Letting go of the Direct3D object a pointer holds.
#pragma once

// Releases the object, if any, and empties the pointer.
template <class Object> void release_com(Object *&object) {
    if (object)
        object->Release();
    object = nullptr;
}
