// The Windows Runtime call layer, the button handler and the controls'
// native sequences, against the stand-in combase and COM objects of
// fake_winrt.h. Plain C++: the same file runs cross-built under Wine.
#include "fake_winrt.h"
#include "platform/win32/smtc_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

using fakewinrt::Kind;
using fakewinrt::world;
using smtc::Native;
using smtc::NativeError;

using Calls = std::vector<std::string>;

// One call of a debug sink: the two strings in the order the log receives them.
struct Record {
    std::string message, details;
};

// Collects debug records from any thread.
struct DebugRecords {
    // Guards records, since a button press logs on whatever thread delivers it while the test
    // thread reads.
    std::mutex mutex;
    std::vector<Record> records;
    // The returned function keeps a pointer to this object, so the object must outlive every
    // handler or session given the sink. The tests declare it before them, so it is destroyed
    // after them.
    smtc::DebugLog sink()
    {
        return [this](const std::string &message, const std::string &details) {
            std::lock_guard lock(mutex);
            records.push_back({message, details});
        };
    }
    // Hands over the records and leaves the list empty, so each call shows only what was logged
    // since the one before. Several tests rely on that to prove a step logged nothing new.
    std::vector<Record> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(records, {});
    }
};

// Dumps a Guid in memory order, as native code would read it. The first three fields are
// little-endian, so the text 99fa3ff4-1742-42a6 comes out as F4 3F FA 99 42 17 A6 42, while the
// last eight bytes keep the order of the text.
std::string bytes_of(const smtc::Guid &g)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(&g);
    for (std::size_t i = 0; i < sizeof g; ++i) {
        // Two hex digits and the terminating zero need three characters.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", p[i]);
        if (i != 0)
            out += ' ';
        out += hex;
    }
    return out;
}

// Runs f and returns the text of the NativeError it throws, or "(no error)" when it returns
// normally. Another exception type is not caught here and fails the test, so a match also proves
// the type of the error.
std::string error_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const NativeError &e) {
        return e.what();
    }
    return "(no error)";
}

// The fake world is global state: its recorded calls, injected failures and hooks would carry over
// from one test to the next. Resetting on both sides gives each test an empty one whatever ran
// before it.
class WinRt : public ::testing::Test {
protected:
    void SetUp() override { world().reset(); }
    void TearDown() override { world().reset(); }
};

TEST_F(WinRt, GuidRecords)
{
    EXPECT_EQ(bytes_of(Native::guid(smtc::IID_IUnknown)), "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46");
    EXPECT_EQ(bytes_of(Native::guid(smtc::IID_ISystemMediaTransportControls)),
              "F4 3F FA 99 42 17 A6 42 90 2E 08 7D 41 F9 65 EC");
    // Braces and upper-case digits are accepted and give the same record as the bare lower-case
    // form.
    EXPECT_EQ(bytes_of(Native::guid("{99FA3FF4-1742-42A6-902E-087D41F965EC}")),
              bytes_of(Native::guid(smtc::IID_ISystemMediaTransportControls)));
    // One malformation each: empty, a digit short, a digit too many, a wrong separator, a digit
    // that is not hex, a brace left open, and a text of the right 36 characters with a digit where
    // the first dash belongs. The last one gets past a check of the length alone.
    for (const char *bad : {"", "99fa3ff4-1742-42a6-902e-087d41f965e", "99fa3ff4-1742-42a6-902e-087d41f965ecc",
                            "99fa3ff4_1742-42a6-902e-087d41f965ec", "99fa3ff4-1742-42a6-902e-087d41f965eg",
                            "{99fa3ff4-1742-42a6-902e-087d41f965ec", "99fa3ff417420-42a6-902e-087d41f965ec"}) {
        EXPECT_NE(error_of([&] { (void)Native::guid(bad); }), "(no error)") << bad;
        const smtc::Guid any = Native::guid(smtc::IID_IUnknown);
        // Comparing against malformed text answers false, where guid() throws on the same text.
        EXPECT_FALSE(Native::guid_equals(&any, bad)) << bad;
    }
    const smtc::Guid controls = Native::guid(smtc::IID_ISystemMediaTransportControls);
    EXPECT_TRUE(Native::guid_equals(&controls, smtc::IID_ISystemMediaTransportControls));
    EXPECT_FALSE(Native::guid_equals(&controls, smtc::IID_IUnknown));
    // A null on either side is unequal, not an error.
    EXPECT_FALSE(Native::guid_equals(nullptr, smtc::IID_IUnknown));
    EXPECT_FALSE(Native::guid_equals(&controls, nullptr));
}

TEST_F(WinRt, ParameterisedInterfaceIdentifiers)
{
    // The handler's identifier as the Windows SDK's headers give it, and
    // IIterable<String>'s; the others as Python's uuid5 computes them.
    EXPECT_EQ(smtc::IID_ButtonPressedHandler, "0557e996-7b23-5bae-aa81-ea0d671143a4");
    EXPECT_EQ(smtc::pinterface_iid("pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)"),
              "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e");
    EXPECT_EQ(smtc::pinterface_iid(""), "59b4777a-77ee-524a-b6a3-6917aeb952fa");
    // uuid5 hashes a 16-byte namespace and then the name, so 200 characters spread over several
    // 64-byte SHA-1 blocks.
    EXPECT_EQ(smtc::pinterface_iid(std::string(200, 'a')), "f29e46a9-87f7-5386-84fb-32da072b8d69");
    // Walks the name through the lengths where SHA-1 padding changes shape. With the namespace in
    // front, the hashed length is 16 + n, and the padding spills into an extra block when that
    // leaves 56 to 63 bytes in the last one: n from 40 to 47 and again from 104 to 111. Only the
    // form of the result is checked here; the values are pinned above.
    for (int n = 0; n < 130; ++n) {
        const std::string id = smtc::pinterface_iid(std::string(std::size_t(n), char('A' + n % 26)));
        ASSERT_EQ(id.size(), 36u);
        // In the 8-4-4-4-12 form, index 14 is the first digit of the third group, the version,
        // which is 5 for uuid5. Index 19 opens the fourth group and holds the variant, whose top
        // bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(id[14], '5') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    }
}

TEST_F(WinRt, CheckTurnsFailuresIntoErrors)
{
    EXPECT_EQ(error_of([] { Native::check(0, "x"); }), "(no error)");
    // Only negative results are failures; a positive HRESULT such as 1, S_FALSE, is a success.
    EXPECT_EQ(error_of([] { Native::check(1, "x"); }), "(no error)");
    EXPECT_EQ(error_of([] { Native::check(smtc::HR_E_NOINTERFACE, "GetForWindow"); }),
              "GetForWindow failed: HRESULT 0x80004002");
    // The message shows the 32 bits unsigned, so -1 reads 0xffffffff.
    EXPECT_EQ(error_of([] { Native::check(-1, "vtable slot 13"); }), "vtable slot 13 failed: HRESULT 0xffffffff");
    EXPECT_EQ(error_of([] { Native::check(std::int32_t(0x80000000u), "put_Title"); }),
              "put_Title failed: HRESULT 0x80000000");
}

TEST_F(WinRt, NullPointersAreRefusedOrIgnored)
{
    // The call is refused before any vtable is read, as a null object has none.
    EXPECT_EQ(error_of([] { (void)Native::call(nullptr, 7, std::int32_t(2)); }), "null COM pointer");
    DebugRecords records;
    const Native n(fakewinrt::combase(), records.sink());
    // Null is ignored by both give-back functions without reaching combase, so cleanup paths may
    // pass on whatever they hold.
    n.release(nullptr);
    n.free_hstring(nullptr);
    EXPECT_TRUE(world().take_calls().empty());
    EXPECT_TRUE(records.take().empty());

    // A Release that fails is a debug record, not an error.
    world().on_release_throw = [] { throw std::runtime_error("gone"); };
    n.release(world().make(Kind::Factory));
    const std::vector<Record> logged = records.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "Release failed");
    EXPECT_NE(logged[0].details.find("gone"), std::string::npos);
}

TEST_F(WinRt, StringsAndTheLibrary)
{
    const Native n(fakewinrt::combase());
    // The Windows Runtime represents the empty string by a null HSTRING, so null here is a valid
    // result and nothing is allocated that would need freeing.
    EXPECT_EQ(n.hstring(u""), nullptr);
    EXPECT_EQ(world().live_strings, 0);
    // A character beyond the Basic Multilingual Plane counts as two units.
    const std::u16string title = u"Song \U0001F3B5 end";
    // The title is 10 characters but 11 UTF-16 units: 5 before the note, 2 for it and 4 after. A
    // length counted in characters would lose the final "d", which the comparison of the stored
    // text would show.
    const smtc::HSTRING h = n.hstring(title);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(static_cast<fakewinrt::FakeString *>(h)->text, title);
    EXPECT_EQ(world().live_strings, 1);
    n.free_hstring(h);
    EXPECT_EQ(world().live_strings, 0);

    world().fail["WindowsCreateString"] = smtc::HR_E_NOINTERFACE;
    // This failure is worded differently from those of check(): the HRESULT is printed as signed
    // hex. 0x80004002 is 0x7fffbffe below 2^32, hence -0x7fffbffe.
    EXPECT_EQ(error_of([&] { (void)n.hstring(u"x"); }), "WindowsCreateString failed -0x7fffbffe");

    smtc::Combase missing = fakewinrt::combase();
    missing.WindowsDeleteString = nullptr;
    // The table of functions is checked when Native is constructed, so an absent
    // WindowsDeleteString shows up at once and not at the first free.
    EXPECT_NE(error_of([&] { Native m(missing); }), "(no error)");
#ifndef _WIN32
    EXPECT_EQ(error_of([] { (void)smtc::load_combase(); }), "combase.dll exists only on Windows");
#endif
}

TEST_F(WinRt, ButtonNames)
{
    // Every value from 0 to 9 has a name, although the handler below passes on only five of them.
    // The 64-bit extremes show that the value is not narrowed into the valid range before the
    // lookup.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "play"},    {1, "pause"},     {2, "stop"},        {3, "record"},    {4, "fastforward"}, {5, "rewind"},
        {6, "next"},    {7, "previous"},  {8, "channelup"},   {9, "channeldown"}, {10, "unknown"},  {-1, "unknown"},
        {INT64_MAX, "unknown"}, {INT64_MIN, "unknown"}};
    for (const auto &[value, name] : cases)
        EXPECT_STREQ(smtc::button_name(value), name) << value;
}

// ---- the handler object ----

struct Words {
    // Guards words, because the sink runs on the thread that presses the button.
    std::mutex mutex;
    std::vector<std::string> words;
    smtc::ButtonHandler::Sink sink()
    {
        // The word is copied into a string, so the pointer is used only during the call.
        return [this](const char *word) {
            std::lock_guard lock(mutex);
            words.emplace_back(word);
        };
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(words, {});
    }
};

using QueryInterface = smtc::HRESULT(ORVO_WINAPI *)(void *, const smtc::Guid *, void **);
using Count = std::uint32_t(ORVO_WINAPI *)(void *);

// A COM object starts with a pointer to its table of functions, so an object pointer is read as a
// pointer to a table pointer. This lets the tests call the handler the way Windows does, without
// going through the C++ holder.
const smtc::ButtonHandler::Vtbl &vtbl_of(void *object)
{
    return **static_cast<const smtc::ButtonHandler::Vtbl *const *>(object);
}

TEST_F(WinRt, HandlerAnswersTheInterfacesItIs)
{
    Words words;
    DebugRecords records;
    smtc::ButtonHandler holder(words.sink(), records.sink());
    void *object = holder.object();
    const smtc::ButtonHandler::Vtbl &vtbl = vtbl_of(object);
    for (const char *id : {smtc::IID_IUnknown, smtc::IID_IAgileObject, smtc::IID_ButtonPressedHandler.c_str()}) {
        const smtc::Guid iid = Native::guid(id);
        // A value that is neither null nor the object shows that a successful call really writes
        // the result.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(vtbl.QueryInterface(object, &iid, &out), smtc::HR_S_OK) << id;
        EXPECT_EQ(out, object);
    }
    // IInspectable and anything else are refused.
    for (const char *id : {"af86e2e0-b12d-4c6a-9c5a-d7aa65101e90", smtc::IID_ISystemMediaTransportControls}) {
        const smtc::Guid iid = Native::guid(id);
        // Starting from a valid pointer shows that a refusal clears the result to null, as COM
        // requires, and does not leave the old value behind.
        void *out = object;
        EXPECT_EQ(vtbl.QueryInterface(object, &iid, &out), smtc::HR_E_NOINTERFACE) << id;
        EXPECT_EQ(out, nullptr);
    }
    void *out = object;
    // A null identifier counts as an unknown interface: refused, with the result cleared and
    // nothing logged.
    EXPECT_EQ(vtbl.QueryInterface(object, nullptr, &out), smtc::HR_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(records.take().empty());
    const smtc::Guid unknown = Native::guid(smtc::IID_IUnknown);
    // With nowhere to write the result, the answer is still a plain refusal, but this case leaves
    // a debug record.
    EXPECT_EQ(vtbl.QueryInterface(object, &unknown, nullptr), smtc::HR_E_NOINTERFACE);
    const std::vector<Record> logged = records.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "QueryInterface failed");

    // The counts are fixed answers, not a tally: each round releases twice for one AddRef, and a
    // real count would drop to zero in the first. The holder alone decides how long the object
    // lives, so the query after the loop must still succeed.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vtbl.AddRef(object), 2u);
        EXPECT_EQ(vtbl.Release(object), 1u);
        EXPECT_EQ(vtbl.Release(object), 1u);
    }
    EXPECT_EQ(vtbl.QueryInterface(object, &unknown, &out), smtc::HR_S_OK);
}

TEST_F(WinRt, HandlerSendsTheFiveCommands)
{
    Words words;
    DebugRecords records;
    smtc::ButtonHandler holder(words.sink(), records.sink());
    fakewinrt::Object *args = world().make(Kind::Args);
    // The codes are not contiguous: 3 to 5 lie between "stop" and "next" and are not sent.
    const std::pair<std::int32_t, const char *> sent[] = {
        {0, "play"}, {1, "pause"}, {2, "stop"}, {6, "next"}, {7, "previous"}};
    for (const auto &[button, word] : sent) {
        args->button = button;
        EXPECT_EQ(fakewinrt::press(holder.object(), args), smtc::HR_S_OK);
        // Taking the words empties the list, so each round must deliver exactly its own word,
        // once.
        EXPECT_EQ(words.take(), std::vector<std::string>{word});
    }
    // 3, 4, 5, 8 and 9 have names but are not commands; the others are outside the known range.
    // Invoke reports success for all of them, and the sink is not called.
    for (const std::int32_t button : {3, 4, 5, 8, 9, 10, -1, 1000}) {
        args->button = button;
        EXPECT_EQ(fakewinrt::press(holder.object(), args), smtc::HR_S_OK);
        EXPECT_TRUE(words.take().empty()) << button;
    }
    // A failed read of the button is silent.
    world().fail["args.6"] = fakewinrt::E_FAIL_HR;
    // Button 0 would mean "play", so a handler that ignored the failed result and used the value
    // could be caught sending a word.
    args->button = 0;
    EXPECT_EQ(fakewinrt::press(holder.object(), args), smtc::HR_S_OK);
    EXPECT_TRUE(words.take().empty());
    EXPECT_TRUE(records.take().empty());
    // Null arguments are refused by the call layer and logged.
    EXPECT_EQ(fakewinrt::press(holder.object(), nullptr), smtc::HR_S_OK);
    EXPECT_TRUE(words.take().empty());
    const std::vector<Record> logged = records.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "Media button handler failed");
    EXPECT_NE(logged[0].details.find("null COM pointer"), std::string::npos);
}

// A button read that waits until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    // Runs on the pressing thread: announces that it is inside the call, then blocks until
    // release(). The wait gives up the mutex, which lets release() set the flag, and rechecks the
    // flag on every wake-up.
    void pass()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    // Returns once a press is inside pass(). The flag is tested as well as the signal, so an
    // arrival before this call is not missed, and the 30 second limit turns a press that never
    // arrives into a failure instead of a hang.
    void wait_entered()
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [this] { return entered; }));
    }
    // The gate stays open from here on, so a later pass() goes straight through; each test makes
    // its own.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Destroying the holder must wait for an Invoke that is still running. One thread is held inside
// the button read, a second destroys the holder, and the test checks that the second finishes only
// after the first is let go.
TEST_F(WinRt, HolderOutlivesAPressInFlight)
{
    Words words;
    auto holder = std::make_unique<smtc::ButtonHandler>(words.sink(), smtc::DebugLog{});
    // Fetched before the threads start, because the owner thread clears the holder pointer while
    // the press is using the object.
    void *object = holder->object();
    Gate gate;
    fakewinrt::Object *args = world().make(Kind::Args);
    args->button = 6;
    args->on_get_button = [&gate] { gate.pass(); };
    std::thread windows([&] { (void)fakewinrt::press(object, args); });
    gate.wait_entered();

    std::atomic<bool> freed{false};
    std::thread owner([&] {
        holder.reset();
        freed = true;
    });
    // Gives the owner thread time to reach the destructor and, if it did not wait, to finish and
    // set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(freed.load()) << "the holder went while Windows was inside Invoke";
    // This has to come before the joins: the owner waits for the press and the press waits for the
    // gate, so joining first would block for good.
    gate.release();
    windows.join();
    owner.join();
    EXPECT_TRUE(freed.load());
    // The press that was under way still arrived.
    EXPECT_EQ(words.take(), std::vector<std::string>{"next"});
}

TEST_F(WinRt, DetachedHandlerSendsNothing)
{
    Words words;
    smtc::ButtonHandler holder(words.sink(), smtc::DebugLog{});
    fakewinrt::Object *args = world().make(Kind::Args);
    args->button = 0;
    // Detaching twice is allowed. The object still answers afterwards and Invoke still succeeds,
    // but the press of "play" goes nowhere.
    holder.detach();
    holder.detach();
    EXPECT_EQ(fakewinrt::press(holder.object(), args), smtc::HR_S_OK);
    EXPECT_TRUE(words.take().empty());
}

// ---- the controls' native sequences ----

class Session : public WinRt {
protected:
    // The session gets a function that yields the combase table, not the table itself, and calls
    // it in start(); a library that cannot be loaded is therefore an error of start() and not of
    // the constructor.
    std::unique_ptr<smtc::Session> make()
    {
        return std::make_unique<smtc::Session>([] { return fakewinrt::combase(); }, words.sink(), records.sink());
    }
    // Checks that every COM reference taken by the session and every string it created has been
    // given back. Args objects are left out because the tests make those themselves.
    static void expect_all_released()
    {
        for (const Kind kind : {Kind::Factory, Kind::Controls, Kind::Updater, Kind::Music, Kind::Video})
            EXPECT_EQ(world().outstanding(kind), 0) << fakewinrt::kind_name(kind);
        EXPECT_EQ(world().live_strings, 0);
    }
    // Fixture members outlive the locals of a test body, so a session that is destroyed at the end
    // of the body can still use both sinks.
    Words words;
    DebugRecords records;
};

// The exact order of a successful start. The factory is released as soon as it has given the
// controls for window 4242. The button slots are set first, then slot 11 enables the controls,
// slot 32 registers the handler and slot 7 sets the status to 2, "stopped".
const Calls START_CALLS = {
    "RoInitialize(0)",  "RoGetActivationFactory(Windows.Media.SystemMediaTransportControls)",
    "factory.6(4242)",  "factory.release()",
    "controls.13(1)",   "controls.17(1)",
    "controls.27(1)",   "controls.25(1)",
    "controls.15(1)",   "controls.11(1)",
    "controls.32(handler)", "controls.7(2)"};

TEST_F(Session, StartAndStop)
{
    auto session = make();
    session->stop();  // before start: nothing
    EXPECT_TRUE(world().take_calls().empty());

    session->start(4242);
    EXPECT_EQ(world().take_calls(), START_CALLS);
    EXPECT_TRUE(session->active());
    EXPECT_TRUE(session->holds_controls());
    // 77 is the token the fake gives out on registration; stop() must hand the same number back to
    // unregister.
    EXPECT_EQ(session->token(), 77);
    EXPECT_EQ(world().handler, session->handler_object());
    EXPECT_EQ(world().outstanding(Kind::Factory), 0);
    EXPECT_EQ(world().outstanding(Kind::Controls), 1);
    // The class name string is needed only to look up the factory and is already freed.
    EXPECT_EQ(world().live_strings, 0);

    // A press from one of Windows' threads reaches the sink.
    fakewinrt::Object *args = world().make(Kind::Args);
    args->button = 1;
    // Joined at once, so the press is complete before the words are read, yet it came from a
    // thread other than the one that started the session.
    std::thread([&] { (void)fakewinrt::press(world().handler, args); }).join();
    EXPECT_EQ(words.take(), std::vector<std::string>{"pause"});
    (void)world().take_calls();

    session->stop();
    // The handler is unregistered first, then the controls are disabled, and the reference is
    // dropped last because both earlier calls go through it.
    EXPECT_EQ(world().take_calls(), (Calls{"controls.33(77)", "controls.11(0)", "controls.release()"}));
    EXPECT_FALSE(session->active());
    EXPECT_FALSE(session->holds_controls());
    // The token and the handler object can still be read after a stop, so neither tells whether
    // the session is running; active() does.
    EXPECT_EQ(session->token(), 77);
    EXPECT_NE(session->handler_object(), nullptr);
    // Once stopped, every operation is a no-op, a second stop included, and makes no native call.
    session->stop();
    session->set_status(smtc::STATUS_PLAYING);
    session->set_track(u"A", false);
    session->clear_track();
    EXPECT_TRUE(world().take_calls().empty());
    expect_all_released();
    EXPECT_TRUE(records.take().empty());
}

TEST_F(Session, FailedStepsGiveBackWhatTheStartGot)
{
    // One step to break, the error start() must then throw, and how many controls objects existed
    // by then: 0 up to and including GetForWindow, 1 for each later step.
    struct Case {
        const char *fail;
        const char *message;
        int controls_made;
    };
    // All rows fail with 0x80004005. The string row shows it in signed form, 2^32 - 0x80004005 =
    // 0x7fffbffb with a minus sign, and makes no controls because the class name is needed before
    // the factory.
    const Case cases[] = {
        {"RoGetActivationFactory", "RoGetActivationFactory failed: HRESULT 0x80004005", 0},
        {"factory.6", "GetForWindow failed: HRESULT 0x80004005", 0},
        {"controls.13", "vtable slot 13 failed: HRESULT 0x80004005", 1},
        {"controls.17", "vtable slot 17 failed: HRESULT 0x80004005", 1},
        {"controls.27", "vtable slot 27 failed: HRESULT 0x80004005", 1},
        {"controls.25", "vtable slot 25 failed: HRESULT 0x80004005", 1},
        {"controls.15", "vtable slot 15 failed: HRESULT 0x80004005", 1},
        {"controls.11", "put_IsEnabled failed: HRESULT 0x80004005", 1},
        {"controls.32", "add_ButtonPressed failed: HRESULT 0x80004005", 1},
        {"WindowsCreateString", "WindowsCreateString failed -0x7fffbffb", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        // The fixture resets only once per test, so each row clears the failure and the counts of
        // the row before.
        world().reset();
        world().fail[c.fail] = fakewinrt::E_FAIL_HR;
        auto session = make();
        EXPECT_EQ(error_of([&] { session->start(4242); }), c.message);
        EXPECT_FALSE(session->active());
        EXPECT_FALSE(session->holds_controls());
        EXPECT_EQ(world().made(Kind::Controls), c.controls_made);
        expect_all_released();
        // No row may leave the handler registered, including the one where the registration itself
        // is refused.
        EXPECT_EQ(world().handler, nullptr);
        // Inert afterwards.
        (void)world().take_calls();
        session->set_status(smtc::STATUS_PLAYING);
        session->set_track(u"A", true);
        session->clear_track();
        session->stop();
        EXPECT_TRUE(world().take_calls().empty());
        // The destructor has nothing left to undo after a failed start, so it makes no calls
        // either.
        session.reset();
        EXPECT_TRUE(world().take_calls().empty());
    }
    // No combase at all.
    world().reset();
    smtc::Session none([]() -> smtc::Combase { throw NativeError("combase.dll could not be loaded"); },
                       words.sink(), records.sink());
    EXPECT_EQ(error_of([&] { none.start(4242); }), "combase.dll could not be loaded");
    EXPECT_TRUE(world().take_calls().empty());
    none.stop();
    EXPECT_TRUE(records.take().empty());
}

TEST_F(Session, StatusWords)
{
    // The match is exact and case-sensitive. Any other word, such as "Playing" or the empty
    // string, falls back to 2, the same as "stopped".
    const std::pair<const char *, std::int32_t> cases[] = {
        {"playing", 3}, {"paused", 4}, {"stopped", 2}, {"closed", 0}, {"buffering", 2}, {"", 2}, {"Playing", 2}};
    for (const auto &[word, status] : cases)
        EXPECT_EQ(smtc::status_for(word), status) << word;

    auto session = make();
    session->start(1);
    (void)world().take_calls();
    session->set_status(smtc::status_for("closed"));
    session->set_status(smtc::status_for("buffering"));
    // A failed status is not logged: its result is not looked at.
    world().fail["controls.7"] = fakewinrt::E_FAIL_HR;
    session->set_status(smtc::STATUS_PAUSED);
    EXPECT_EQ(world().take_calls(), (Calls{"controls.7(0)", "controls.7(2)", "controls.7(4)"}));
    EXPECT_TRUE(records.take().empty());
}

TEST_F(Session, TitlesAsMusicAndVideo)
{
    auto session = make();
    session->start(1);
    (void)world().take_calls();
    // A title goes through the updater: fetch it, set the type (1 music, 2 video), fetch the
    // matching properties, set the title, then Update to publish. Both objects are released at the
    // end, the properties before the updater. The call log writes the note's two UTF-16 units as
    // "##"; the full text is compared through titles below.
    session->set_track(u"Song \U0001F3B5", false);
    EXPECT_EQ(world().take_calls(), (Calls{"controls.8()", "updater.7(1)", "updater.12()", "music.7(Song ##)",
                                           "updater.17()", "music.release()", "updater.release()"}));
    session->set_track(u"Film", true);
    EXPECT_EQ(world().take_calls(), (Calls{"controls.8()", "updater.7(2)", "updater.13()", "video.7(Film)",
                                           "updater.17()", "video.release()", "updater.release()"}));
    // An empty title is not a shortcut for clearing: the whole sequence runs and sets an empty
    // text.
    session->set_track(u"", false);
    EXPECT_EQ(world().take_calls(), (Calls{"controls.8()", "updater.7(1)", "updater.12()", "music.7()",
                                           "updater.17()", "music.release()", "updater.release()"}));
    EXPECT_EQ(world().titles, (std::vector<std::u16string>{u"Song \U0001F3B5", u"Film", u""}));
    EXPECT_TRUE(records.take().empty());

    session->clear_track();
    // Clearing also needs the Update call in slot 17 after slot 16, and it touches no properties
    // object.
    EXPECT_EQ(world().take_calls(),
              (Calls{"controls.8()", "updater.16()", "updater.17()", "updater.release()"}));
    session->stop();
    expect_all_released();
}

TEST_F(Session, FailedTitleStepsAreLoggedAndCleanedUp)
{
    // Each step of the title sequence is broken in turn, with the start of the error text it must
    // log. Matching only the start covers both ways an HRESULT is printed.
    const std::pair<const char *, const char *> cases[] = {
        {"controls.8", "get_DisplayUpdater failed"}, {"updater.7", "put_Type failed"},
        {"updater.12", "get_Properties failed"},     {"WindowsCreateString", "WindowsCreateString failed"},
        {"music.7", "put_Title failed"},            {"updater.17", "Update failed"}};
    for (const auto &[slot, message] : cases) {
        SCOPED_TRACE(slot);
        world().reset();
        auto session = make();
        session->start(1);
        // Set only after start(), which creates a string of its own and would otherwise fail in
        // the WindowsCreateString row.
        world().fail[slot] = fakewinrt::E_FAIL_HR;
        // Returns normally: unlike start(), a failure here is reported through the debug log and
        // not thrown.
        session->set_track(u"Title", false);
        const std::vector<Record> logged = records.take();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].message, "Updating the media controls title failed");
        EXPECT_NE(logged[0].details.find(message), std::string::npos) << logged[0].details;
        EXPECT_EQ(world().live_strings, 0);
        // The temporary objects must be back already at this point, not only when the session
        // stops.
        EXPECT_EQ(world().outstanding(Kind::Updater), 0);
        EXPECT_EQ(world().outstanding(Kind::Music), 0);
        session->stop();
        expect_all_released();
    }
}

TEST_F(Session, ClearingLogsOnlyAMissingUpdater)
{
    auto session = make();
    session->start(1);
    // The results of clearing and of Update are ignored, so both failing leaves no record. Only a
    // failure to get the updater is logged, as the second half shows.
    world().fail["updater.16"] = fakewinrt::E_FAIL_HR;
    world().fail["updater.17"] = fakewinrt::E_FAIL_HR;
    session->clear_track();
    EXPECT_TRUE(records.take().empty());
    world().fail["controls.8"] = fakewinrt::E_FAIL_HR;
    session->clear_track();
    const std::vector<Record> logged = records.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "Clearing the media controls failed");
    EXPECT_NE(logged[0].details.find("get_DisplayUpdater failed: HRESULT 0x80004005"), std::string::npos);
    session->stop();
    expect_all_released();
}

TEST_F(Session, StopReleasesEvenWhenWindowsRefuses)
{
    auto session = make();
    session->start(1);
    // Refusals while stopping are neither thrown nor logged, and they do not cut the sequence
    // short: the reference to the controls is still released.
    world().fail["controls.33"] = fakewinrt::E_FAIL_HR;
    world().fail["controls.11"] = fakewinrt::E_FAIL_HR;
    (void)world().take_calls();
    session->stop();
    EXPECT_EQ(world().take_calls(), (Calls{"controls.33(77)", "controls.11(0)", "controls.release()"}));
    EXPECT_TRUE(records.take().empty());
    expect_all_released();
}

// Destroying a running session does the work of stop() and, like the holder alone, waits for a
// press that is still inside the handler.
TEST_F(Session, DestroyedWhileActiveUnregistersFirst)
{
    auto session = make();
    session->start(1);
    (void)world().take_calls();
    Gate gate;
    fakewinrt::Object *args = world().make(Kind::Args);
    args->button = 7;
    args->on_get_button = [&gate] { gate.pass(); };
    // Copied out before the threads start, as unregistering may change what the world holds while
    // the press is still under way.
    void *handler = world().handler;
    std::thread windows([&] { (void)fakewinrt::press(handler, args); });
    gate.wait_entered();
    std::atomic<bool> gone{false};
    std::thread owner([&] {
        session.reset();
        gone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(gone.load());
    gate.release();
    windows.join();
    owner.join();
    Calls calls = world().take_calls();
    // The button read is recorded by one thread and the teardown by another, so their relative
    // order is not fixed. Sorting compares which calls were made and how often.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Calls{"args.6()", "controls.11(0)", "controls.33(77)", "controls.release()"}));
    EXPECT_EQ(words.take(), std::vector<std::string>{"previous"});
    expect_all_released();
}

#ifdef _WIN32
// ---- the system's own combase (cross-built, under Wine) ----

bool running_on_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(SystemCombase, AnswersAndLeavesTheControlsOffWhereThereAreNone)
{
    const Native n(smtc::load_combase());
    // Tested as not negative because S_FALSE, for a thread that is already initialised, is a
    // success too.
    EXPECT_GE(n.ro_initialize(smtc::RO_INIT_SINGLETHREADED), 0);
    EXPECT_EQ(n.hstring(u""), nullptr);
    const smtc::HSTRING title = n.hstring(u"Song \U0001F3B5");
    EXPECT_NE(title, nullptr);
    n.free_hstring(title);

    Words words;
    DebugRecords records;
    smtc::Session session(&smtc::load_combase, words.sink(), records.sink());
    // The outcome depends on the system, so either result is accepted in general and the exact
    // error is checked only under Wine.
    const std::string error = error_of([&] { session.start(0x10010); });
    if (running_on_wine()) {
        // Wine's combase has no activation factory for the media controls.
        EXPECT_EQ(error, "RoGetActivationFactory failed: HRESULT 0x80040154");
    }
    if (error != "(no error)") {
        EXPECT_FALSE(session.active());
        EXPECT_FALSE(session.holds_controls());
    }
    // These calls must be harmless after a failed start and work after a successful one; in both
    // cases nothing may be logged.
    session.set_status(smtc::STATUS_PLAYING);
    session.set_track(u"Song", false);
    session.clear_track();
    session.stop();
    EXPECT_TRUE(records.take().empty());
}
#endif

}  // namespace
