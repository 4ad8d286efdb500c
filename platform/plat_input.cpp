// Keyboard, mouse and joystick through SDL2 (see plat_input.h for how the event queue is shared).
#include "platform/plat_input.h"
#include <SDL.h>

// Two device records, one for keys and one for the mouse, move between created, acquired and lost,
// and file-level variables hold the rest of the state. An event watch marks the loss as SDL queues
// focus changes; reads pump SDL first, then check the record, then drain their own range of
// events. Keys are translated through a table and handed out singly, while mouse motion is summed
// and cleared by each successful read. The joystick bypasses the queue and is sampled directly.
// Initialisation has to come before creating a device, and creation before acquiring it.
struct PlatDevice {
    bool created;
    // Losing focus does not clear this; the next read does, when it reports the loss.
    bool acquired;
    bool lost;   // focus went away while acquired: the next read says so once
};

static bool plat_InputUp;
static bool plat_JoyUp;
static bool plat_Focus;   // the window has the input focus (true where there is no window)
static PlatDevice plat_Keyboard, plat_Mouse;
// True only after relative mode was switched on here, so that letting go never switches off a mode
// it did not take.
static bool plat_RelativeMouse;
// Wider than the int32_t results, so the sum has room to grow between reads before PLAT_Saturate
// narrows it.
static int64_t plat_MouseDX, plat_MouseDY;
// Kept between reads, since SDL queues only changes: a button held down sends nothing more, yet
// must still read as 0x80.
static uint8_t plat_MouseButtons[3];
static SDL_Joystick* plat_Joy;

// ---- Scan codes --------------------------------------------------------------------------------

static const struct {
    SDL_Scancode sdl;
    uint8_t scan;
} plat_ScanRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD},
};

// A linear search from the top. Backslash and the non-US hash key share 0x2B, so a scan code does
// not always lead back to one SDL key.
uint32_t PLAT_ScanCodeForSDL(int32_t sdlScancode) {
    for (const auto& r : plat_ScanRows)
        if (r.sdl == sdlScancode) return r.scan;
    return 0;
}

// ---- Event queue -------------------------------------------------------------------------------

// Sees focus changes as they are queued; the events themselves stay for the window layer.
static int SDLCALL PLAT_WatchFocus(void*, SDL_Event* e) {
    if (e->type != SDL_WINDOWEVENT) return 1;
    if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        plat_Focus = false;
        // Only an acquired device can be lost. Regaining focus leaves the mark standing, so a
        // quick switch away and back is still reported.
        if (plat_Keyboard.acquired) plat_Keyboard.lost = true;
        if (plat_Mouse.acquired) plat_Mouse.lost = true;
    } else if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        plat_Focus = true;
    }
    return 1;
}

static void PLAT_FlushKeyEvents() { SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEMOTION - 1); }

// Mouse events are queued only while the mouse is acquired, so that nothing piles up unread.
static void PLAT_MouseEvents(bool on) {
    const uint32_t types[] = {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL};
    // Ignoring a type also drops what is queued of it, so motion from before letting go cannot
    // turn up after a later acquire.
    for (uint32_t t : types) SDL_EventState(t, on ? SDL_ENABLE : SDL_IGNORE);
}

bool PLAT_InputInit() {
    if (plat_InputUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    plat_InputUp = true;
    // Assumed until the watch sees a loss; starting at false would make acquiring fail where no
    // window exists to gain focus.
    plat_Focus = true;
    plat_Keyboard = plat_Mouse = PlatDevice{};
    SDL_AddEventWatch(PLAT_WatchFocus, nullptr);
    // Keys come as scan codes; text events would only pile up.
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    PLAT_MouseEvents(false);
    plat_JoyUp = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // The joystick is polled; its events would only pile up.
    if (plat_JoyUp) SDL_JoystickEventState(SDL_IGNORE);
    return true;
}

void PLAT_InputShutdown() {
    if (!plat_InputUp) return;
    // The devices are let go while SDL is still up, because closing the joystick and leaving
    // relative mode call into it.
    PLAT_JoystickClose();
    PLAT_MouseRelease();
    PLAT_KeyboardRelease();
    SDL_DelEventWatch(PLAT_WatchFocus, nullptr);
    if (plat_JoyUp) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    plat_JoyUp = false;
    plat_InputUp = false;
}

// ---- Keyboard ----------------------------------------------------------------------------------

uint32_t PLAT_KeyboardCreate() {
    if (!plat_InputUp) return PIN_NOTINITIALIZED;
    plat_Keyboard = PlatDevice{};
    plat_Keyboard.created = true;
    return PIN_OK;
}

void PLAT_KeyboardRelease() { plat_Keyboard = PlatDevice{}; }

static uint32_t PLAT_Acquire(PlatDevice* d) {
    if (!d->created) return PIN_NOTINITIALIZED;
    // Tested before acquired, so even a device already held gets PIN_OTHERHASPRIORITY while the
    // focus is away.
    if (!plat_Focus) return PIN_OTHERHASPRIORITY;
    if (d->acquired) return PIN_FALSE;
    d->acquired = true;
    d->lost = false;
    return PIN_OK;
}

static uint32_t PLAT_Unacquire(PlatDevice* d) {
    if (!d->created) return PIN_NOTINITIALIZED;
    if (!d->acquired) return PIN_FALSE;
    // A pending loss is dropped too: the next read gives PIN_NOTACQUIRED, not PIN_INPUTLOST.
    d->acquired = d->lost = false;
    return PIN_OK;
}

// A read after the focus went away reports the loss once and leaves the device unacquired.
static uint32_t PLAT_CheckReadable(PlatDevice* d) {
    if (!d->created) return PIN_NOTINITIALIZED;
    // Must come first, as acquired is still true here. After a focus loss the first read gives
    // PIN_INPUTLOST and later ones PIN_NOTACQUIRED, until an acquire succeeds.
    if (d->lost) {
        d->acquired = d->lost = false;
        return PIN_INPUTLOST;
    }
    return d->acquired ? PIN_OK : PIN_NOTACQUIRED;
}

uint32_t PLAT_KeyboardAcquire() { return PLAT_Acquire(&plat_Keyboard); }
uint32_t PLAT_KeyboardUnacquire() { return PLAT_Unacquire(&plat_Keyboard); }

uint32_t PLAT_KeyboardRead(PlatKeyEvent* events, int32_t* count) {
    int32_t room = *count;
    *count = 0;
    if (!plat_Keyboard.created) return PIN_NOTINITIALIZED;
    // Pumping runs the focus watch, so a loss that has just happened is seen by the check below in
    // this same read.
    SDL_PumpEvents();
    uint32_t r = PLAT_CheckReadable(&plat_Keyboard);
    if (r != PIN_OK) {
        // Keys pressed while the keyboard cannot be read are discarded here, so they do not arrive
        // as old input after the next acquire.
        PLAT_FlushKeyEvents();
        return r;
    }
    // Whatever else the keyboard range holds (key map changes) is of no use here.
    SDL_FlushEvents(SDL_KEYUP + 1, SDL_MOUSEMOTION - 1);
    SDL_Event ev[PLAT_KEYBUFFER];
    int32_t n = 0;
    // Repeats and unmapped keys take no room, so the loop goes on until events is full or the
    // queue is empty. With room 100 and 10 of the first 64 dropped, n is 54 and the next batch
    // asks for 46. What does not fit stays queued for the next read.
    while (n < room) {
        int32_t want = room - n < PLAT_KEYBUFFER ? room - n : PLAT_KEYBUFFER;
        int32_t got = SDL_PeepEvents(ev, want, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; i++) {
            if (ev[i].key.repeat) continue;
            uint32_t scan = PLAT_ScanCodeForSDL(ev[i].key.keysym.scancode);
            if (!scan) continue;
            events[n].scanCode = scan;
            events[n].data = ev[i].type == SDL_KEYDOWN ? 0x80 : 0;
            n++;
        }
    }
    *count = n;
    return PIN_OK;
}

uint32_t PLAT_KeyboardFlush() {
    if (!plat_Keyboard.created) return PIN_NOTINITIALIZED;
    // Pumped first so that presses the system has not yet handed to SDL are discarded as well.
    SDL_PumpEvents();
    PLAT_FlushKeyEvents();
    return PIN_OK;
}

bool PLAT_KeyboardPolled() { return false; }

// ---- Mouse -------------------------------------------------------------------------------------

static void PLAT_MouseReset() {
    plat_MouseDX = plat_MouseDY = 0;
    for (uint8_t& b : plat_MouseButtons) b = 0;
}

uint32_t PLAT_MouseCreate() {
    if (!plat_InputUp) return PIN_NOTINITIALIZED;
    plat_Mouse = PlatDevice{};
    plat_Mouse.created = true;
    PLAT_MouseReset();
    return PIN_OK;
}

static void PLAT_MouseLetGo() {
    PLAT_MouseEvents(false);
    PLAT_MouseReset();
    if (plat_RelativeMouse) SDL_SetRelativeMouseMode(SDL_FALSE);
    plat_RelativeMouse = false;
}

void PLAT_MouseRelease() {
    // Has to run before the record is cleared, since acquired tells whether there is anything to
    // give back.
    if (plat_Mouse.acquired) PLAT_MouseLetGo();
    plat_Mouse = PlatDevice{};
}

uint32_t PLAT_MouseAcquire() {
    uint32_t r = PLAT_Acquire(&plat_Mouse);
    // PIN_FALSE leaves here too, so acquiring a mouse already held does not wipe its button
    // states.
    if (r != PIN_OK) return r;
    PLAT_MouseReset();
    PLAT_MouseEvents(true);
    // Without a window (no display) there is no pointer to take; motion still comes as events.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetRelativeMouseMode(SDL_TRUE) == 0) plat_RelativeMouse = true;
    return PIN_OK;
}

uint32_t PLAT_MouseUnacquire() {
    uint32_t r = PLAT_Unacquire(&plat_Mouse);
    if (r == PIN_OK) PLAT_MouseLetGo();
    return r;
}

// The limits are symmetric, so the result can be negated without overflow: 3000000000 becomes
// 2147483646 and -3000000000 becomes -2147483646.
static int32_t PLAT_Saturate(int64_t v) {
    return v > INT32_MAX - 1 ? INT32_MAX - 1 : v < -(INT32_MAX - 1) ? -(INT32_MAX - 1) : (int32_t)v;
}

uint32_t PLAT_MouseRead(PlatMouseState* state) {
    if (!plat_Mouse.created) return PIN_NOTINITIALIZED;
    SDL_PumpEvents();
    uint32_t r = PLAT_CheckReadable(&plat_Mouse);
    if (r != PIN_OK) {
        // PLAT_CheckReadable has already cleared acquired, so a later PLAT_MouseUnacquire would
        // return PIN_FALSE without letting go; it has to happen here.
        if (r == PIN_INPUTLOST) PLAT_MouseLetGo();
        return r;
    }
    SDL_Event ev[64];
    int32_t got;
    do {
        // A full batch of 64 may mean more is waiting, so the loop repeats; a shorter one, or a
        // negative error result, ends it. Wheel events fall in this range and are dropped.
        got = SDL_PeepEvents(ev, 64, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_JOYAXISMOTION - 1);
        for (int32_t i = 0; i < got; i++) {
            const SDL_Event& e = ev[i];
            // SDL can make mouse events out of touches; they carry SDL_TOUCH_MOUSEID and are left
            // out.
            if (e.type == SDL_MOUSEMOTION && e.motion.which != SDL_TOUCH_MOUSEID) {
                plat_MouseDX += e.motion.xrel;
                plat_MouseDY += e.motion.yrel;
            } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
                       e.button.which != SDL_TOUCH_MOUSEID) {
                int32_t b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                      : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
                // The last event wins: a press and its release within one read leave 0.
                if (b >= 0) plat_MouseButtons[b] = e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
            }
        }
    } while (got == 64);
    state->x = PLAT_Saturate(plat_MouseDX);
    state->y = PLAT_Saturate(plat_MouseDY);
    for (int32_t b = 0; b < 3; b++) state->buttons[b] = plat_MouseButtons[b];
    // Motion is handed out once, and anything saturation cut off goes with it; the button states
    // stay.
    plat_MouseDX = plat_MouseDY = 0;
    return PIN_OK;
}

// ---- Joystick ----------------------------------------------------------------------------------

int32_t PLAT_JoystickCount() { return plat_JoyUp ? SDL_NumJoysticks() : 0; }

bool PLAT_JoystickOpen(int32_t id) {
    PLAT_JoystickClose();
    if (!plat_JoyUp) return false;
    plat_Joy = SDL_JoystickOpen(id);
    return plat_Joy != nullptr;
}

static uint32_t PLAT_AxisPosition(int32_t axis) {
    // A missing axis reads as centred.
    if (axis >= SDL_JoystickNumAxes(plat_Joy)) return 32768;
    // SDL gives -32768 to 32767, so the shift turns -32768 into 0, 0 into 32768 and 32767 into
    // 65535.
    return (uint32_t)(SDL_JoystickGetAxis(plat_Joy, axis) + 32768);
}

bool PLAT_JoystickRead(PlatJoyState* state) {
    if (!plat_Joy) return false;
    // With joystick events ignored, SDL has to be told to refresh its state before it is sampled.
    SDL_JoystickUpdate();
    // An unplugged stick fails the read with state untouched; the handle stays open until
    // PLAT_JoystickClose.
    if (!SDL_JoystickGetAttached(plat_Joy)) return false;
    state->x = PLAT_AxisPosition(0);
    state->y = PLAT_AxisPosition(1);
    state->buttons = 0;
    int32_t n = SDL_JoystickNumButtons(plat_Joy);
    // The mask has 32 bits, and shifting 1u by 32 or more is undefined.
    if (n > 32) n = 32;
    for (int32_t b = 0; b < n; b++)
        if (SDL_JoystickGetButton(plat_Joy, b)) state->buttons |= 1u << b;
    return true;
}

void PLAT_JoystickClose() {
    if (plat_Joy) SDL_JoystickClose(plat_Joy);
    plat_Joy = nullptr;
}
