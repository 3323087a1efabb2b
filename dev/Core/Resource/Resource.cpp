// The resource base: a full name and the package part of it.
#include "Core/Resource/Resource.h"

#include "Core/Base/Assert.h"

#include <cstring>

Resource::Resource(const char *full_name) {
    const char *delim = full_name ? strchr(full_name, ':') : nullptr;
    ASSERT_AT("rc_Resource", __LINE__, delim);
    name._construct(full_name);
    // An HString takes length 0 for "the whole text", so an empty prefix is spelt out.
    if (delim == full_name)
        package._construct("");
    else
        package._construct(full_name, static_cast<u32>(delim - full_name));
}

Resource::~Resource() {}

void Resource::info(int level) { (void)level; }
