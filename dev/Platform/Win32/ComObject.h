// The answer every stand-in object gives to QueryInterface.
#pragma once

#include "Win32/Base.h"

#include <initializer_list>

// `self`, with one more reference, when iid is IUnknown or one of `known`; otherwise
// E_NOINTERFACE and a null *object.
template <class Interface>
HRESULT query_self(Interface *self, REFIID iid, void **object, std::initializer_list<const IID *> known = {}) {
    if (!object)
        return E_POINTER;
    bool found = IsEqualGUID(iid, IID_IUnknown);
    for (const IID *id : known)
        found = found || IsEqualGUID(iid, *id);
    if (!found) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = self;
    self->AddRef();
    return S_OK;
}
