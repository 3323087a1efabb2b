// Basic Windows type names that the engine's platform calls use.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives engine code Windows names for plain C++ types, plus the COM result codes and root
// interface. LONG and DWORD stay 32 bits even where the compiler's long has 64, while WPARAM,
// LPARAM and LRESULT are pointer-sized.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef size_t SIZE_T;
typedef void *LPVOID;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef void *HANDLE;
typedef struct HWND__ *HWND;
typedef struct HINSTANCE__ *HINSTANCE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Both views share the same eight bytes: on little-endian x86-64 a QuadPart of 0x100000002 reads
// as LowPart 2, HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};

// COM basics shared by the DirectX stand-ins: result codes, interface ids and the
// reference-counted root interface.
#include <cstring>

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int INT;
typedef float FLOAT;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;

// A raw byte compare works because the fields fill all 16 bytes (4 + 2 + 2 + 8) without padding.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Only the sign decides: S_FALSE (1) succeeds, while E_FAIL has its top bit set and is negative.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0x00000000)
#define S_FALSE ((HRESULT)0x00000001)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual, so deleting through an IUnknown pointer does not compile; holders
    // call Release instead.
    ~IUnknown() {}
};
