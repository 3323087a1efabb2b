// Zip storages: any bytes as an archive; every entry listed, looked for, opened
// for reading and writing, read whole and closed.
#include "FuzzSupport.h"

#include "Core/IO/Stream.h"
#include "Core/IO/ZipStorage.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    std::string path = fuzz::put_file("storage.zip", data, size);
    StorageZip *zip = StorageZip::create(path.c_str());
    if (!zip)
        return 0;
    DynArray<AString> names(mem_tmp());
    zip->enum_entries("*", &names);
    std::vector<u8> bytes;
    for (u32 i = 0; i < names.count() && i < 16; ++i) {
        const char *name = names[i].text();
        zip->exists(name);
        InStream *in = zip->open_input(name);
        if (in) {
            bytes.resize(in->size());
            u32 got = bytes.empty() ? 0 : in->read_bytes(u32(bytes.size()), bytes.data());
            fuzz::check(got == bytes.size(), "an opened entry reads whole");
            zip->close_stream(in);
        }
        OutStream *out = zip->open_output(name);
        if (out) {
            out->write_uint8(1);
            zip->close_stream(out);
        }
    }
    zip->exists("*.zip");
    // An archive may hold an entry of any name, this one too.
    if (InStream *in = zip->open_input("no such entry"))
        zip->close_stream(in);
    fuzz::check(zip->stream_count() == 0, "every stream closed");
    delete zip;
    return 0;
}
