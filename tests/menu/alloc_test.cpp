// A steady menu frame takes nothing from the heap: every new in this test program is
// counted, and frames after the first few (which grow the face lists once) must add none.
#include <atomic>
#include <cstdlib>
#include <new>

#include "app/mainprops.h"
#include "menu/menu_fixture.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

namespace {

void* counted(size_t size) noexcept {
    allocations++;
    return std::malloc(size ? size : 1);
}

void* counted_or_throw(size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form of new and delete, so that they all pair with malloc and free.
void* operator new(size_t size) { return counted_or_throw(size); }
void* operator new[](size_t size) { return counted_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace menu;

using MenuAllocationTest = MenuSceneTest;

TEST_F(MenuAllocationTest, SteadyFramesAllocateNothing) {
    _mainprops.frame_time = 1.0f / 60;
    testing::internal::CaptureStdout();
    run_state_t s{};
    run_setup(&s, 0.0);
    testing::internal::GetCapturedStdout();
    player_ctx.opm.header.timer_divisor = 19886;
    player_ctx.length = 12000;
    // The counter counts: the first frame grows the face lists from their 16 entries.
    const long at_start = allocations.load();
    draw_frame(&s, 0.0);
    EXPECT_GT(allocations.load() - at_start, 0);
    for (bool potato : {false, true}) {
        _mainprops.potato = potato;
        show_debug_info = potato;  // the debug lines too
        int frame = 0;
        for (; frame < 3; ++frame) draw_frame(&s, (frame + 1) / 60.0);
        const long before = allocations.load();
        for (; frame < 60; ++frame) {
            player_ctx.opm.frame = uint32_t(frame * 10);
            draw_frame(&s, (frame + 1) / 60.0);
            if (show_debug_info) print_debug(surf.data, SURFACE_PITCH, 0.004f);
        }
        EXPECT_EQ(allocations.load() - before, 0) << "potato " << potato;
        EXPECT_GT(mesh_flist.size(), 100u);  // the sphere was drawn
    }
}

}  // namespace
