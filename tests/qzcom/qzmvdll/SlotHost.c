// A host in another language: it includes none of our headers, and knows the interfaces only by their slot numbers.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*Slot)(void);
typedef struct {
    const Slot* slots;
} Object;

int32_t QZGetModuleInfo(int32_t selector, uint32_t* result);
int32_t QZMVCreateInstance(Object* callback, void* cookie, Object** socket);
int32_t QZMVCKRFlexCreate(Object** value);

enum { kRelease = 2, kGetReadPtr = 3, kGetSize = 4 };
enum { kConnectTo = 4, kDisconnect = 5, kUpdate = 6, kSyncWrite = 22, kGetReadMode = 29 };
enum { kSetI32 = 7, kGetF64 = 16 };
enum { kRead = 0x02, kWrite = 0x04 };

/// The function in a slot, with the types of what it takes.
#define SLOT(object, number, Result, ...) ((Result(*)(__VA_ARGS__))(object)->slots[number])
#define EXPECT(condition) ((condition) ? (void)0 : (fprintf(stderr, "not so: %s\n", #condition), exit(1)))

static const char kUrl[] = "test://slots";

typedef struct {
    double number;
    char status[64];
} Heard;

static int32_t NoInterface(Object* self, const void* iid, void** out)
{
    (void)self, (void)iid;
    *out = NULL;
    return (int32_t)0x80004002;
}

static uint32_t NotCounted(Object* self)
{
    (void)self;
    return 1;
}

static const char* UrlText(Object* self)
{
    (void)self;
    return kUrl;
}

static int32_t UrlSize(Object* self)
{
    (void)self;
    return (int32_t)strlen(kUrl);
}

static int32_t OnValue(Object* self, Heard* heard, Object* value)
{
    (void)self;
    return SLOT(value, kGetF64, int32_t, Object*, double*)(value, &heard->number);
}

static int32_t OnStatus(Object* self, Heard* heard, int32_t state, int32_t hr, Object* text)
{
    (void)self, (void)state, (void)hr;
    snprintf(heard->status, sizeof heard->status, "%.*s", SLOT(text, kGetSize, int32_t, Object*)(text),
             SLOT(text, kGetReadPtr, const char*, Object*)(text));
    return 0;
}

int main(void)
{
    const Slot urlSlots[] = {(Slot)NoInterface, (Slot)NotCounted, (Slot)NotCounted, (Slot)UrlText, (Slot)UrlSize};
    const Slot callbackSlots[] = {(Slot)NoInterface, (Slot)NotCounted, (Slot)NotCounted, (Slot)OnValue, (Slot)OnStatus};
    Object url = {urlSlots};
    Object callback = {callbackSlots};
    Heard heard = {0};
    Object* socket = NULL;
    Object* value = NULL;
    uint32_t info = 0;
    int32_t answer = -1;

    EXPECT(QZGetModuleInfo(1, &info) == 0 && info == 0xFFFFC001);
    EXPECT(QZGetModuleInfo(2, &info) == 0 && info == 2100);
    EXPECT(QZGetModuleInfo(0, &info) == (int32_t)0x80004005 && info == 2100);
    EXPECT(QZGetModuleInfo(1, NULL) == (int32_t)0x80070057);

    EXPECT(QZMVCreateInstance(&callback, &heard, &socket) == 0 && QZMVCKRFlexCreate(&value) == 0);
    EXPECT(SLOT(socket, kGetReadMode, int32_t, Object*, int32_t*)(socket, &answer) == 0 && answer == 1);
    EXPECT(SLOT(socket, kConnectTo, int32_t, Object*, Object*, int32_t, int32_t)(socket, &url, kRead | kWrite, 0) == 0);
    EXPECT(strcmp(heard.status, "Active:Connection Active") == 0);

    EXPECT(SLOT(value, kSetI32, int32_t, Object*, int32_t)(value, 42) == 0);
    EXPECT(SLOT(socket, kSyncWrite, int32_t, Object*, Object*, int32_t, int32_t*)(socket, value, -1, &answer) == 0);
    EXPECT(answer == 0 && strcmp(heard.status, "Write end: 0") == 0);
    EXPECT(SLOT(socket, kUpdate, int32_t, Object*, int32_t)(socket, kRead) == 0 && heard.number == 42);

    EXPECT(SLOT(socket, kDisconnect, int32_t, Object*)(socket) == 0 && strcmp(heard.status, "Unconnected.") == 0);
    EXPECT(SLOT(socket, kRelease, uint32_t, Object*)(socket) == 0);
    EXPECT(SLOT(value, kRelease, uint32_t, Object*)(value) == 0);
    return 0;
}
