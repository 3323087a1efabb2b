// Debug help for the engine's reports: call stacks, symbols, source lines, parameters
// and locals from the DWARF debug information (through libdw), safe memory reads, and
// the unhandled-exception filter over the fault signals. x86-64 only.
//
// Like the library it stands in for, the symbol handler is not thread-safe: one caller
// at a time (the engine calls it from the main thread and from the crash filter).
#pragma once

#include "Win32/Base.h"

typedef uint16_t USHORT;
typedef uint32_t ULONG;
typedef uint64_t ULONG64;
typedef uint64_t DWORD64;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef void *PVOID;

#ifndef LOWORD
#define LOWORD(v) ((WORD)((DWORD)(v) & 0xFFFFu))
#define HIWORD(v) ((WORD)(((DWORD)(v) >> 16) & 0xFFFFu))
#endif

// Pseudo handles: the only process and thread these calls work on are our own.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

// ---------------------------------------------------------------------------------------
// Registers of a thread

#define CONTEXT_AMD64 0x00100000u
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1u) // Rip, Rsp, EFlags
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2u) // the other general registers
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER)

struct CONTEXT {
    DWORD ContextFlags;
    DWORD EFlags;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
};

// The caller's registers as they are right after this call returns (Rip is the
// return address into the caller). Written in assembly, so nothing is clobbered.
extern "C" void RtlCaptureContext(CONTEXT *context);

// ---------------------------------------------------------------------------------------
// Safe memory access: never faults, whatever the address.

// Copies size bytes of our own memory; FALSE (error EFAULT) when any byte is not
// readable, with *bytes_read (optional) saying how many leading bytes were copied.
BOOL ReadProcessMemory(HANDLE process, const void *address, void *buffer, SIZE_T size,
                       SIZE_T *bytes_read);
// TRUE when the text cannot be read up to its NUL or up to max_chars characters,
// whichever comes first; a null pointer is bad, max_chars 0 checks nothing.
BOOL IsBadStringPtrA(const char *text, UINT_PTR max_chars);

// ---------------------------------------------------------------------------------------
// Exceptions and the unhandled-exception filter

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1u

// Codes by signal: SIGSEGV gives an access violation (or a stack overflow when the
// faulting address lies next to the stack pointer); SIGBUS a misalignment or an
// in-page error; SIGFPE and SIGILL the arithmetic and instruction codes; SIGABRT
// STATUS_FATAL_APP_EXIT. A signal sent by a process rather than raised by a fault
// gets EXCEPTION_SIGNAL_SENT + its number, information words {sender pid, sender uid}.
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
#define STATUS_FATAL_APP_EXIT 0x40000015u
#define EXCEPTION_SIGNAL_SENT 0xE0000000u

// Access violations, in-page errors and stack overflows carry two information words:
// [0] the access (0 read, 1 write, 8 execute), [1] the faulting address.
#define EXCEPTION_READ_FAULT 0
#define EXCEPTION_WRITE_FAULT 1
#define EXCEPTION_EXECUTE_FAULT 8

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD *ExceptionRecord; // chained record; always null here
    PVOID ExceptionAddress;            // the faulting instruction
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD *ExceptionRecord;
    CONTEXT *ContextRecord;
};

// Filter results. CONTINUE_SEARCH and EXECUTE_HANDLER end the process by the signal
// (default action restored and the signal raised again, so the exit status names it);
// CONTINUE_EXECUTION resumes with the registers of the (possibly changed) context.
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS *exception);

// Installs the filter for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and returns the
// filter installed before (null at first). The handlers run on an alternate signal
// stack of the installing thread, so a stack overflow there still reaches the filter.
// A null filter gives the signals back to the handlers they had before. A fault
// inside the filter ends the process by that signal at once.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// ---------------------------------------------------------------------------------------
// Version information: only the substitute itself, "dbghelp.dll" (any folder, any case),
// has some; its file version is that of the debug-information library underneath.

#define VS_FFI_SIGNATURE 0xFEEF04BDu

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

DWORD GetFileVersionInfoSizeA(const char *file, DWORD *handle);
BOOL GetFileVersionInfoA(const char *file, DWORD handle, DWORD size, void *data);
// Only the root block "\\" (the VS_FIXEDFILEINFO) exists; data must be 4-byte aligned.
BOOL VerQueryValueA(const void *block, const char *sub_block, void **buffer, UINT *length);

// ---------------------------------------------------------------------------------------
// The symbol handler

struct API_VERSION {
    USHORT MajorVersion;
    USHORT MinorVersion;
    USHORT Revision;
    USHORT Reserved;
};
API_VERSION *ImagehlpApiVersion();

#define SYMOPT_UNDNAME 0x00000002u        // SymFromAddr gives undecorated names
#define SYMOPT_DEFERRED_LOADS 0x00000004u // a module's symbols load at its first lookup

// The options start as SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS.
DWORD SymSetOptions(DWORD options);
DWORD SymGetOptions();

// Reports every module mapped into our process. With invade_process and without
// SYMOPT_DEFERRED_LOADS it also loads their symbols, line tables, unwind tables and
// debug information at once; with SYMOPT_DEFERRED_LOADS each module loads what a
// lookup needs when the lookup comes, so a process that never asks never pays.
// search_path is a ';'-separated list of folders for separate debug files (may be
// null).
// Fails for any handle but GetCurrentProcess() and when already initialised.
BOOL SymInitialize(HANDLE process, const char *search_path, BOOL invade_process);
BOOL SymCleanup(HANDLE process);

// ----- stack walk

#define IMAGE_FILE_MACHINE_AMD64 0x8664u

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };

struct ADDRESS {
    DWORD64 Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
};

// AddrPC: the frame's instruction; for a frame reached by a return it is the call
// instruction (return address - 1), so symbol and line lookups name the caller (a
// signal trampoline is reported at its first instruction).
// AddrReturn: where this frame returns to (0 when unknown).
// AddrFrame: the frame address that register-relative symbols are relative to (the
// frame base of the function's debug information; the canonical frame address when
// there is none).
// AddrFrame is never 0 for a reported frame.
// AddrStack: the stack pointer in this frame.
// Zero the record before the first call; Reserved is the walker's own.
struct STACKFRAME {
    ADDRESS AddrPC;
    ADDRESS AddrReturn;
    ADDRESS AddrFrame;
    ADDRESS AddrStack;
    PVOID FuncTableEntry; // what the function-table routine answered for AddrPC
    DWORD64 Params[4];    // always 0: arguments travel in registers here
    BOOL Far;
    BOOL Virtual;
    DWORD64 Reserved[3];
};

typedef BOOL (*PREAD_PROCESS_MEMORY_ROUTINE)(HANDLE process, DWORD64 address, PVOID buffer,
                                             DWORD size, DWORD *bytes_read);
typedef PVOID (*PFUNCTION_TABLE_ACCESS_ROUTINE)(HANDLE process, DWORD64 address);
typedef DWORD64 (*PGET_MODULE_BASE_ROUTINE)(HANDLE process, DWORD64 address);
typedef DWORD64 (*PTRANSLATE_ADDRESS_ROUTINE)(HANDLE process, HANDLE thread, ADDRESS *address);

// One step of the walk. The first call reports the frame of the context; each later
// call unwinds one frame and updates the context to the caller's registers. Unwinding
// uses the modules' call-frame tables where the function-table routine answers non-null
// for the address (pass SymFunctionTableAccess), frame pointers otherwise; an
// instruction address outside every module (a call through a bad pointer) is taken as
// just called. Stack memory is read through read_memory when given, safely otherwise.
// FALSE at the end of the stack, on unreadable or inconsistent frames, and after 1024
// frames. context (a CONTEXT) is required; thread, get_module_base and translate are
// not needed (the symbol handler knows the modules) and may be null.
BOOL StackWalk(DWORD machine, HANDLE process, HANDLE thread, STACKFRAME *frame, PVOID context,
               PREAD_PROCESS_MEMORY_ROUTINE read_memory,
               PFUNCTION_TABLE_ACCESS_ROUTINE function_table_access,
               PGET_MODULE_BASE_ROUTINE get_module_base, PTRANSLATE_ADDRESS_ROUTINE translate);

// Non-null (an opaque handle, not to be read) when unwind tables cover the address.
PVOID SymFunctionTableAccess(HANDLE process, DWORD64 address);
// The lowest address of the module holding the address; 0 for none.
DWORD64 SymGetModuleBase(HANDLE process, DWORD64 address);

// ----- symbols

#define MAX_SYM_NAME 2000

#define SYMFLAG_REGISTER 0x00000008u  // held in register Register (DWARF numbering)
#define SYMFLAG_REGREL 0x00000010u    // at AddrFrame + Address of its frame
#define SYMFLAG_PARAMETER 0x00000040u // a parameter of the scope's function
#define SYMFLAG_LOCAL 0x00000080u     // a local of the scope's function
#define SYMFLAG_FUNCTION 0x00000800u

// Register of a SYMFLAG_REGREL symbol: the frame address rather than a register.
#define SYM_REGISTER_FRAME 0xFFFFFFFFu

enum SymTagEnum {
    SymTagNull = 0,
    SymTagFunction = 5,
    SymTagData = 7,
    SymTagUDT = 11,
    SymTagEnum = 12,
    SymTagFunctionType = 13,
    SymTagPointerType = 14,
    SymTagArrayType = 15,
    SymTagBaseType = 16,
    SymTagTypedef = 17,
    SymTagBaseClass = 18,
};

enum BasicType {
    btNoType = 0,
    btVoid = 1,
    btChar = 2,
    btWChar = 3,
    btInt = 6,
    btUInt = 7,
    btFloat = 8,
    btBool = 10,
    btChar16 = 30,
    btChar32 = 31,
};

// Allocate with room for MaxNameLen characters after the record; SizeOfStruct must be
// sizeof(SYMBOL_INFO). Names are cut to MaxNameLen - 1 characters and end with a NUL.
struct SYMBOL_INFO {
    ULONG SizeOfStruct;
    ULONG TypeIndex; // SymGetTypeInfo id of its type (of the function itself for functions;
                     // 0 without debug information)
    ULONG64 Reserved[2];
    ULONG Index;   // SymGetTypeInfo id of the symbol itself
    ULONG Size;    // bytes (the length of its type for data)
    ULONG64 ModBase;
    ULONG Flags;   // SYMFLAG_*
    ULONG64 Value;
    ULONG64 Address; // absolute, or the offset from AddrFrame with SYMFLAG_REGREL
    ULONG Register;
    ULONG Scope;
    ULONG Tag;     // SymTagEnum
    ULONG NameLen;
    ULONG MaxNameLen;
    char Name[1];
};

// The function (or data) symbol holding the address, with the displacement of the
// address from its start. Names are decorated unless SYMOPT_UNDNAME is set.
BOOL SymFromAddr(HANDLE process, DWORD64 address, DWORD64 *displacement, SYMBOL_INFO *symbol);

#define UNDNAME_COMPLETE 0x0000u
#define UNDNAME_NAME_ONLY 0x1000u // the qualified name without parameters

// Demangles into out (cut to size - 1 characters); returns the length written, 0 on
// failure. A name that is not decorated is copied as it is.
DWORD UnDecorateSymbolName(const char *name, char *out, DWORD size, DWORD flags);

// FileName points into the symbol handler's tables and stays valid until SymCleanup.
struct IMAGEHLP_LINE {
    DWORD SizeOfStruct;
    PVOID Key;
    DWORD LineNumber;
    const char *FileName;
    DWORD64 Address; // first address of the line's code
};

BOOL SymGetLineFromAddr(HANDLE process, DWORD64 address, DWORD *displacement, IMAGEHLP_LINE *line);

// ----- scope: parameters and locals of a frame

struct IMAGEHLP_STACK_FRAME {
    ULONG64 InstructionOffset; // AddrPC of the frame
    ULONG64 ReturnOffset;
    ULONG64 FrameOffset; // AddrFrame of the frame (optional)
    ULONG64 StackOffset; // AddrStack of the frame (optional)
    ULONG64 BackingStoreOffset;
    ULONG64 FuncTableEntry;
    ULONG64 Params[4];
    ULONG64 Reserved[5];
    BOOL Virtual;
    ULONG Reserved2;
};

// Sets the scope that SymEnumSymbols lists. When InstructionOffset is the AddrPC of the
// frame StackWalk reported last, that frame's registers are used too, so locals kept
// relative to any register are found; otherwise only those relative to the frame base
// and statics. FALSE when no function with debug information holds the address.
BOOL SymSetContext(HANDLE process, const IMAGEHLP_STACK_FRAME *frame, PVOID context);

typedef BOOL (*PSYM_ENUMERATESYMBOLS_CALLBACK)(SYMBOL_INFO *symbol, ULONG size, PVOID user);

// With base_of_dll 0: the parameters and locals of the scope, outermost block first,
// whose names match mask ('*' and '?' wildcards; null or "*" for all). A symbol in
// memory is SYMFLAG_REGREL (stack) or absolute (static); one held in a register is
// SYMFLAG_REGISTER; one without a value at the scope's address is not listed. The
// callback's FALSE stops the listing. Other values of base_of_dll are not supported.
BOOL SymEnumSymbols(HANDLE process, ULONG64 base_of_dll, const char *mask,
                    PSYM_ENUMERATESYMBOLS_CALLBACK callback, PVOID user);

// ----- types

// What each query writes through info:
//   TI_GET_SYMTAG        DWORD         SymTagEnum of the id
//   TI_GET_SYMNAME       const char*   qualified name of a type, a member's or a
//                                      variable's own name; owned by the symbol
//                                      handler until SymCleanup (do not free)
//   TI_GET_LENGTH        ULONG64       bytes of the type (of its type for data)
//   TI_GET_TYPE/TYPEID   DWORD         the type an id refers to: of data, a member or
//                                      base class; the target of a pointer, typedef,
//                                      qualifier or array element; an enum's base
//   TI_GET_BASETYPE      DWORD         BasicType of a base type, seen through typedefs,
//                                      qualifiers and enums (fails for pointers)
//   TI_GET_CHILDRENCOUNT DWORD         data members and base classes of a class, struct
//                                      or union (of its type for data); 0 for others
//   TI_FINDCHILDREN      TI_FINDCHILDREN_PARAMS  ids of those, ChildId[0..Count)
//                                      holding children Start..Start+Count-1
//   TI_GET_OFFSET        DWORD         byte offset of a member or base class
enum IMAGEHLP_SYMBOL_TYPE_INFO {
    TI_GET_SYMTAG = 0,
    TI_GET_SYMNAME = 1,
    TI_GET_LENGTH = 2,
    TI_GET_TYPE = 3,
    TI_GET_TYPEID = 4,
    TI_GET_BASETYPE = 5,
    TI_FINDCHILDREN = 7,
    TI_GET_OFFSET = 10,
    TI_GET_CHILDRENCOUNT = 13,
};

struct TI_FINDCHILDREN_PARAMS {
    ULONG Count;
    ULONG Start;
    ULONG ChildId[1]; // allocate room for Count ids
};

BOOL SymGetTypeInfo(HANDLE process, DWORD64 mod_base, ULONG type_id,
                    IMAGEHLP_SYMBOL_TYPE_INFO get_type, PVOID info);
