// A file carried in a resource package: the resource is itself the input stream
// over the file's bytes, which the file system hands out before a disk file.
#pragma once

#include "Core/Resource/Resource.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InputDiskFile.h"

class InputDataFile : public Resource, public InputDiskFile {
public:
    enum : u32 { FullNameSize = 128 };

    // `name` becomes the stored path (after the first ':'), `package` the prefix.
    explicit InputDataFile(const char *full_name);
    ~InputDataFile() override;

    bool _load(InStream *stream) override;
    bool _restore() override { return true; }
    bool _unload() override;

    // The packaged file stored under exactly `name`, rewound; null when none.
    static InputDataFile *find(const char *name);

    // The pool of the class "InputDataFile" (register_pool registers it).
    static ResourcePoolImpl<InputDataFile> *pool();
    // Registers the pool with the resource cache, once however often it is called.
    static bool register_pool();

private:
    u8 *_data = nullptr;
};

template <> InputDataFile *ResourcePoolImpl<InputDataFile>::Create(const char *full_name);
