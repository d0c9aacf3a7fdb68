// A stand-in for the Windows Runtime's media controls inside the test
// process: the four combase functions and COM objects whose function tables
// record every call, answer with failures on request and count references.
// Plain C++, so the same fake serves the native and the cross-built tests.
#pragma once

#include "platform/win32/smtc_session.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fakewinrt {

using smtc::Guid;
using smtc::HRESULT;
using smtc::HSTRING;

// The high bit makes this -2147467259 as a signed value, so every `hr < 0` and `hr >= 0` test here
// takes it for a failure.
inline constexpr HRESULT E_FAIL_HR = std::int32_t(0x80004005u);

// The values double as indices into the tables of table_of(), so a new kind needs a name in
// kind_name(), a larger array bound there and a build() entry at the matching position.
enum class Kind { Factory, Controls, Updater, Music, Video, Args };

inline const char *kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Factory:
        return "factory";
    case Kind::Controls:
        return "controls";
    case Kind::Updater:
        return "updater";
    case Kind::Music:
        return "music";
    case Kind::Video:
        return "video";
    case Kind::Args:
        return "args";
    }
    return "?";
}

using Slot = void (*)();
// Must exceed the highest slot filled in table_of(), which is 33. Slots left unfilled stay null,
// so calling one crashes instead of being recorded.
constexpr int TABLE_SIZE = 40;

// A COM object: the function table first, as COM lays it out.
struct Object {
    const Slot *vtbl;
    Kind kind;
    // Starts at 1 for the reference handed to the caller. Reaching 0 frees nothing, because
    // World::objects owns the memory.
    std::atomic<int> refs{1};
    std::int32_t button = -1;            // Args: what get_Button answers
    std::function<void()> on_get_button;  // Args: runs inside get_Button
};

struct FakeString {
    std::u16string text;
};

// Makes text fit the call log, one character per UTF-16 unit: "Café" becomes "Caf#", and a
// surrogate pair becomes "##".
inline std::string narrow(const std::u16string &text)
{
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? char(c) : '#';
    return out;
}

// Everything the fake saw and answers. One per test process; reset per test.
struct World {
    std::mutex mutex;
    std::vector<std::string> calls;          // "controls.13(1)", "RoInitialize(0)", …
    // Keys leave out the argument, so an entry fails every call of that slot until it is erased or
    // reset() runs.
    std::map<std::string, HRESULT> fail;     // "controls.13" → the answer of that slot
    // Released objects stay here until reset(), so their counts can still be read and made() can
    // count them.
    std::deque<std::unique_ptr<Object>> objects;  // every object handed out
    std::vector<std::u16string> titles;      // texts given to put_Title
    int live_strings = 0;
    void *handler = nullptr;                 // the registered button handler
    std::function<void()> on_ro_initialize;  // runs inside RoInitialize
    std::function<void()> on_release_throw;  // when set, Release of a factory throws through it

    // Destroys every object handed out so far, so no pointer from an earlier test may be used
    // afterwards.
    void reset()
    {
        std::lock_guard lock(mutex);
        calls.clear();
        fail.clear();
        objects.clear();
        titles.clear();
        live_strings = 0;
        handler = nullptr;
        on_ro_initialize = nullptr;
        on_release_throw = nullptr;
    }
    // Records a call and answers the failure set for `key`, else `ok`.
    HRESULT record(const std::string &key, const std::string &argument, HRESULT ok = smtc::HR_S_OK)
    {
        // The mutex is not recursive, so no caller may hold it here. The call is logged before the
        // failure lookup, so failed calls appear in the log too.
        std::lock_guard lock(mutex);
        calls.push_back(key + "(" + argument + ")");
        const auto it = fail.find(key);
        return it == fail.end() ? ok : it->second;
    }
    Object *make(Kind kind);
    std::vector<std::string> take_calls()
    {
        std::lock_guard lock(mutex);
        // Empties the log as it returns it, so the next take sees only later calls.
        return std::exchange(calls, {});
    }
    // Objects still referenced (every object handed to the code under test must come back).
    int outstanding(Kind kind)
    {
        std::lock_guard lock(mutex);
        // Adds up reference counts, not objects: one object at 2 and another at 0 give 2.
        int n = 0;
        for (const auto &object : objects)
            if (object->kind == kind)
                n += object->refs.load();
        return n;
    }
    // Counts every object of the kind created since the last reset, released or not.
    int made(Kind kind)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto &object : objects)
            n += object->kind == kind ? 1 : 0;
        return n;
    }
};

inline World &world()
{
    static World instance;
    return instance;
}

inline Object *self(void *p) { return static_cast<Object *>(p); }
// Builds the name shared by the log and the `fail` map, such as "controls.13" for slot 13 of a
// Controls object.
inline std::string key(void *p, int slot) { return std::string(kind_name(self(p)->kind)) + "." + std::to_string(slot); }

// ---- the methods of the fake interfaces ----

inline std::uint32_t ORVO_WINAPI release(void *p)
{
    world().record(std::string(kind_name(self(p)->kind)) + ".release", "");
    // The hook runs with the mutex free, so it may use world() itself. If it throws, the decrement
    // below is skipped and the reference still counts as outstanding.
    if (self(p)->kind == Kind::Factory && world().on_release_throw)
        world().on_release_throw();
    return std::uint32_t(--self(p)->refs);
}

// A function called through a table cannot tell which slot it sits in, so the slot number is
// compiled in. put_byte<13> called with 1 on a Controls object logs "controls.13(1)".
template <int N>
HRESULT ORVO_WINAPI put_byte(void *p, std::uint8_t value)
{
    return world().record(key(p, N), std::to_string(value));
}

template <int N>
HRESULT ORVO_WINAPI put_int(void *p, std::int32_t value)
{
    return world().record(key(p, N), std::to_string(value));
}

template <int N>
HRESULT ORVO_WINAPI no_argument(void *p)
{
    return world().record(key(p, N), "");
}

// Each success creates a new object with its own reference, so fetching twice means releasing
// twice. On failure `*out` is left untouched.
template <int N, Kind Made>
HRESULT ORVO_WINAPI get_object(void *p, void **out)
{
    const HRESULT hr = world().record(key(p, N), "");
    if (hr >= 0)
        *out = world().make(Made);
    return hr;
}

inline HRESULT ORVO_WINAPI get_for_window(void *p, void *hwnd, const Guid *iid, void **out)
{
    HRESULT hr = world().record(key(p, 6), std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)));
    // A wrong interface id turns only a success into "no interface"; a failure set by the test
    // keeps its own code.
    if (hr >= 0 && !smtc::Native::guid_equals(iid, smtc::IID_ISystemMediaTransportControls))
        hr = smtc::HR_E_NOINTERFACE;
    if (hr >= 0)
        *out = world().make(Kind::Controls);
    return hr;
}

inline HRESULT ORVO_WINAPI add_button_pressed(void *p, void *handler, std::int64_t *token)
{
    // On failure the handler gains no reference and neither `world().handler` nor the token is
    // written.
    const HRESULT hr = world().record(key(p, 32), handler ? "handler" : "null");
    if (hr < 0)
        return hr;
    // As Windows does: the registration holds a reference.
    using AddRef = std::uint32_t(ORVO_WINAPI *)(void *);
    Slot add_ref = nullptr;
    const Slot *table = nullptr;
    // A COM object begins with the pointer to its function table, so copying those bytes reaches
    // the table without knowing the handler's class. Slots 0 to 2 are QueryInterface, AddRef and
    // Release.
    std::memcpy(&table, handler, sizeof table);
    add_ref = table[1];
    (void)reinterpret_cast<AddRef>(add_ref)(handler);
    world().handler = handler;
    *token = 77;
    return hr;
}

inline HRESULT ORVO_WINAPI remove_button_pressed(void *p, std::int64_t token)
{
    // The token is logged, not compared, so a test checks it by looking for "controls.33(77)".
    const HRESULT hr = world().record(key(p, 33), std::to_string(token));
    // Cleared before Release runs, so a second removal releases nothing. A failure set for this
    // slot changes only the answer; the reference is dropped all the same.
    if (void *handler = std::exchange(world().handler, nullptr)) {
        using Release = std::uint32_t(ORVO_WINAPI *)(void *);
        const Slot *table = nullptr;
        std::memcpy(&table, handler, sizeof table);
        (void)reinterpret_cast<Release>(table[2])(handler);
    }
    return hr;
}

inline HRESULT ORVO_WINAPI put_title(void *p, HSTRING text)
{
    // A null HSTRING is the Windows Runtime's empty string.
    const std::u16string value = text ? static_cast<FakeString *>(text)->text : std::u16string();
    {
        // The inner block ends the lock before record() takes the same mutex. The full text is
        // kept here because the log holds only the narrowed form.
        std::lock_guard lock(world().mutex);
        world().titles.push_back(value);
    }
    return world().record(key(p, 7), narrow(value));
}

inline HRESULT ORVO_WINAPI get_button(void *p, std::int32_t *out)
{
    // Runs before the call is logged and before `button` is read, so the hook can still change the
    // answer or the failure set.
    if (self(p)->on_get_button)
        self(p)->on_get_button();
    const HRESULT hr = world().record(key(p, 6), "");
    if (hr >= 0)
        *out = self(p)->button;
    return hr;
}

// Function pointers survive this cast, but must be cast back to their exact type, calling
// convention included, before the call.
template <typename F>
Slot as_slot(F f)
{
    return reinterpret_cast<Slot>(f);
}

inline const Slot *table_of(Kind kind)
{
    static const auto build = [](Kind k) {
        // Static storage, so the tables outlive every object and begin as all nulls. Slots 0 and 1
        // stay null for every kind.
        static Slot tables[6][TABLE_SIZE] = {};
        Slot *t = tables[int(k)];
        t[2] = as_slot(&release);
        switch (k) {
        case Kind::Factory:
            // Slots count from the start of the table: three IUnknown and three IInspectable
            // methods come first, so an interface's own methods start at 6.
            t[6] = as_slot(&get_for_window);
            break;
        case Kind::Controls:
            t[7] = as_slot(&put_int<7>);
            t[8] = as_slot(&get_object<8, Kind::Updater>);
            t[11] = as_slot(&put_byte<11>);
            t[13] = as_slot(&put_byte<13>);
            t[15] = as_slot(&put_byte<15>);
            t[17] = as_slot(&put_byte<17>);
            t[25] = as_slot(&put_byte<25>);
            t[27] = as_slot(&put_byte<27>);
            t[32] = as_slot(&add_button_pressed);
            t[33] = as_slot(&remove_button_pressed);
            break;
        case Kind::Updater:
            t[7] = as_slot(&put_int<7>);
            t[12] = as_slot(&get_object<12, Kind::Music>);
            t[13] = as_slot(&get_object<13, Kind::Video>);
            t[16] = as_slot(&no_argument<16>);
            t[17] = as_slot(&no_argument<17>);
            break;
        case Kind::Music:
        case Kind::Video:
            // Both kinds share one function; the log tells them apart by the object's kind, as
            // "music.7" or "video.7".
            t[7] = as_slot(&put_title);
            break;
        case Kind::Args:
            t[6] = as_slot(&get_button);
            break;
        }
        return static_cast<const Slot *>(t);
    };
    // Built once, on the first call, in the order of Kind, which the index below relies on.
    static const Slot *tables[6] = {build(Kind::Factory), build(Kind::Controls), build(Kind::Updater),
                                    build(Kind::Music),   build(Kind::Video),    build(Kind::Args)};
    return tables[int(kind)];
}

inline Object *World::make(Kind kind)
{
    auto object = std::make_unique<Object>();
    object->vtbl = table_of(kind);
    object->kind = kind;
    std::lock_guard lock(mutex);
    objects.push_back(std::move(object));
    // Read while the lock is still held, so another thread's push cannot change which object is
    // last.
    return objects.back().get();
}

// ---- the four combase functions ----

inline HRESULT ORVO_WINAPI ro_initialize(std::int32_t type)
{
    // Called without the lock, and before the call is logged.
    if (world().on_ro_initialize)
        world().on_ro_initialize();
    // "Already initialised" is a success code too.
    return world().record("RoInitialize", std::to_string(type), 1);
}

inline HRESULT ORVO_WINAPI ro_get_activation_factory(HSTRING name, const Guid *iid, void **out)
{
    const std::u16string text = name ? static_cast<FakeString *>(name)->text : std::u16string();
    HRESULT hr = world().record("RoGetActivationFactory", narrow(text));
    // The class name and the interface id must both match, otherwise a success becomes "no
    // interface" and no factory is made.
    if (hr >= 0 && (text != smtc::CONTROLS_CLASS ||
                    !smtc::Native::guid_equals(iid, smtc::IID_ISystemMediaTransportControlsInterop)))
        hr = smtc::HR_E_NOINTERFACE;
    if (hr >= 0)
        *out = world().make(Kind::Factory);
    return hr;
}

inline HRESULT ORVO_WINAPI windows_create_string(const char16_t *text, std::uint32_t length, HSTRING *out)
{
    {
        std::lock_guard lock(world().mutex);
        // Looked up directly instead of through record(), so string creation can fail on request
        // but never appears in the log.
        const auto it = world().fail.find("WindowsCreateString");
        if (it != world().fail.end())
            return it->second;
    }
    // An empty string is a null handle with no storage, so it does not count as live.
    if (length == 0) {
        *out = nullptr;
        return smtc::HR_S_OK;
    }
    *out = new FakeString{std::u16string(text, length)};
    std::lock_guard lock(world().mutex);
    ++world().live_strings;
    return smtc::HR_S_OK;
}

inline HRESULT ORVO_WINAPI windows_delete_string(HSTRING text)
{
    delete static_cast<FakeString *>(text);
    std::lock_guard lock(world().mutex);
    // Balances the increment in windows_create_string(), so zero means every counted string was
    // deleted.
    --world().live_strings;
    return smtc::HR_S_OK;
}

inline smtc::Combase combase()
{
    smtc::Combase functions;
    functions.RoInitialize = &ro_initialize;
    functions.RoGetActivationFactory = &ro_get_activation_factory;
    functions.WindowsCreateString = &windows_create_string;
    functions.WindowsDeleteString = &windows_delete_string;
    return functions;
}

// Presses a button the way Windows does: Invoke on the registered handler.
inline HRESULT press(void *handler, Object *args)
{
    using Invoke = HRESULT(ORVO_WINAPI *)(void *, void *, void *);
    const Slot *table = nullptr;
    std::memcpy(&table, handler, sizeof table);
    // Delegates derive from IUnknown alone, so Invoke is slot 3. The sender is null, and the
    // reference on `args` stays with the caller.
    return reinterpret_cast<Invoke>(table[3])(handler, nullptr, args);
}

}  // namespace fakewinrt
