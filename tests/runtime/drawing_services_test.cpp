// The services that draw: mask with path, blend, fill matte, the iterate8 service, and the
// parameter-utility service that records the panel.
#include <gtest/gtest.h>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "support/borrowed_service.h"

namespace halvex::runtime {
namespace {

template <class P>
void FillAlpha(OwnedWorld& world, int32_t alpha) {
    for (int32_t y = 0; y < world.height(); ++y) {
        for (int32_t x = 0; x < world.width(); ++x) {
            world.At<P>(x, y).alpha = static_cast<decltype(P::alpha)>(alpha);
        }
    }
}

template <class P>
class MaskServiceTest : public testing::Test {};
using PixelTypes = testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(MaskServiceTest, PixelTypes);

TYPED_TEST(MaskServiceTest, AnIntegerSquareKeepsInsideAndClearsOutside) {
    using P = TypeParam;
    constexpr bool kDeep = sizeof(P) == sizeof(Pixel16);
    const int32_t full = kDeep ? 32768 : 255;
    Host host;
    host.SetMasks({PolygonMask("square", {{2, 3}, {6, 3}, {6, 7}, {2, 7}})});
    OwnedWorld world = host.MakeWorld(9, 9, kDeep ? Depth::k16 : Depth::k8);
    FillAlpha<P>(world, full);
    CallRecords call(host, {});
    const test::Borrowed<PathQueryService> query(call);
    const test::Borrowed<MaskService> mask(call);
    HostPathHandle path = nullptr;
    ASSERT_EQ(query->checkout(call.in.effect_ref, 1, 0, 1, 1, &path), kHostErrorNone);

    EXPECT_EQ(mask->mask_with_path(call.in.effect_ref, &path, 0.0, 0.0, 0, 1.0,
                                   call.in.render_quality, world.get(), nullptr),
              kHostErrorNone);
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(world.At<P>(x, y).alpha, inside ? full : 0) << x << ", " << y;
        }
    }

    query->checkin(call.in.effect_ref, 1, 0, path);
    call.in.broker->release(HOST_PATH_QUERY_SERVICE, 1);
    call.in.broker->release(HOST_MASK_SERVICE, 1);
    EXPECT_TRUE(host.accounting().EffectHoldsNothing());
}

TEST(MaskService, RefusesAnyFormButTheOneItDraws) {
    Host host;
    host.SetMasks({PolygonMask("square", {{2, 3}, {6, 3}, {6, 7}, {2, 7}})});
    OwnedWorld world = host.MakeWorld(9, 9, Depth::k8);
    FillAlpha<Pixel8>(world, 255);
    CallRecords call(host, {});
    const test::Borrowed<PathQueryService> query(call);
    const test::Borrowed<MaskService> mask(call);
    HostPathHandle path = nullptr;
    query->checkout(call.in.effect_ref, 1, 0, 1, 1, &path);
    const HostRect box{0, 0, 4, 4};
    HostPathHandle none = nullptr;
    const HostEffectRef ref = call.in.effect_ref;
    EXPECT_EQ(mask->mask_with_path(ref, &path, 1.0, 0.0, 0, 1.0, 1, world.get(), nullptr),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(mask->mask_with_path(ref, &path, 0.0, 0.0, 1, 1.0, 1, world.get(), nullptr),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(mask->mask_with_path(ref, &path, 0.0, 0.0, 0, 0.5, 1, world.get(), nullptr),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(mask->mask_with_path(ref, &path, 0.0, 0.0, 0, 1.0, 1, world.get(), &box),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(mask->mask_with_path(ref, &none, 0.0, 0.0, 0, 1.0, 1, world.get(), nullptr),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(world.At<Pixel8>(0, 0).alpha, 255);  // nothing drawn
    query->checkin(ref, 1, 0, path);
}

TEST(WorldTransformService, BlendMixesEveryChannelByWeight) {
    Host host;
    OwnedWorld first = host.MakeWorld(1, 1, Depth::k16);
    OwnedWorld second = host.MakeWorld(1, 1, Depth::k16);
    OwnedWorld out = host.MakeWorld(1, 1, Depth::k16);
    first.At<Pixel16>(0, 0) = {100, 0, 32768, 1};
    second.At<Pixel16>(0, 0) = {200, 32768, 0, 2};
    CallRecords call(host, {});
    const test::Borrowed<WorldTransformService> transform(call);
    struct Case {
        int32_t weight;
        Pixel16 expected;
    };
    // (first * (65536 - w) + second * w + 32768) >> 16
    for (const Case& c : {Case{0, {100, 0, 32768, 1}}, Case{32768, {150, 16384, 16384, 2}},
                          Case{65536, {200, 32768, 0, 2}}}) {
        SCOPED_TRACE(c.weight);
        ASSERT_EQ(
            transform->blend(call.in.effect_ref, first.get(), second.get(), c.weight, out.get()),
            kHostErrorNone);
        const Pixel16 p = out.At<Pixel16>(0, 0);
        EXPECT_EQ(p.alpha, c.expected.alpha);
        EXPECT_EQ(p.red, c.expected.red);
        EXPECT_EQ(p.green, c.expected.green);
        EXPECT_EQ(p.blue, c.expected.blue);
    }
    EXPECT_EQ(transform->blend(call.in.effect_ref, first.get(), nullptr, 0, out.get()),
              kHostErrorBadCallbackParameter);
    call.in.broker->release(HOST_WORLD_TRANSFORM_SERVICE, 1);
}

TEST(FillMatteService, FillsTheClippedAreaAtEitherDepth) {
    Host host;
    OwnedWorld narrow = host.MakeWorld(4, 3, Depth::k8);
    OwnedWorld deep = host.MakeWorld(4, 3, Depth::k16);
    CallRecords call(host, {});
    const test::Borrowed<FillMatteService> fill(call);
    const Pixel16 color{32768, 16384, 0, 128};
    const HostRect area{2, 1, 9, 9};
    ASSERT_EQ(fill->fill(call.in.effect_ref, &color, &area, narrow.get()), kHostErrorNone);
    ASSERT_EQ(fill->fill(call.in.effect_ref, &color, nullptr, deep.get()), kHostErrorNone);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const bool inside = x >= 2 && y >= 1;
            const Pixel8 p = narrow.At<Pixel8>(x, y);
            EXPECT_EQ(p.alpha, inside ? 255 : 0);
            EXPECT_EQ(p.red, inside ? 128 : 0);  // (16384 * 255 + 16384) / 32768
            EXPECT_EQ(p.blue, inside ? 1 : 0);
            EXPECT_EQ(deep.At<Pixel16>(x, y).red, 16384);
        }
    }
    call.in.broker->release(HOST_FILL_MATTE_SERVICE, 2);
}

HostError MarkPixel(void*, int32_t, int32_t, Pixel8*, Pixel8* destination) {
    destination->green = 9;
    return kHostErrorNone;
}

TEST(Iterate8Service, IteratesLikeTheUtilityIteration) {
    Host host;
    OwnedWorld world = host.MakeWorld(3, 2, Depth::k8);
    CallRecords call(host, {});
    const test::Borrowed<Iterate8Service> iterate8(call);
    const HostRect area{1, 0, 3, 1};
    ASSERT_EQ(iterate8->iterate(&call.in, 0, 1, nullptr, &area, nullptr, &MarkPixel, world.get()),
              kHostErrorNone);
    EXPECT_EQ(world.At<Pixel8>(0, 0).green, 0);
    EXPECT_EQ(world.At<Pixel8>(1, 0).green, 9);
    EXPECT_EQ(world.At<Pixel8>(2, 0).green, 9);
    EXPECT_EQ(world.At<Pixel8>(2, 1).green, 0);
    EXPECT_EQ(host.CallCount(Operation::kIterate8Service), 1);
    call.in.broker->release(HOST_ITERATE8_SERVICE, 2);
}

TEST(ParamUtilsService, RecordsThePanelAsLastShown) {
    Host host;
    CallRecords call(host, {});
    const test::Borrowed<ParamUtilsService> utils(call);
    ParamDef def{};
    def.ui_flags = kParamUiFlagDisabled;
    ASSERT_EQ(utils->update_param_ui(call.in.effect_ref, 29, &def), kHostErrorNone);
    def.ui_flags = 0;  // the host keeps a copy, not the effect's record
    ASSERT_EQ(utils->update_param_ui(call.in.effect_ref, 30, &def), kHostErrorNone);
    def.flags = kParamFlagCollapsed;
    ASSERT_EQ(utils->update_param_ui(call.in.effect_ref, 30, &def), kHostErrorNone);

    EXPECT_EQ(call.panel_update_count(), 3);
    ASSERT_EQ(call.panel_updates().size(), 2u);
    EXPECT_EQ(call.panel_updates().at(29).ui_flags, uint32_t{kParamUiFlagDisabled});
    EXPECT_EQ(call.panel_updates().at(30).flags, uint32_t{kParamFlagCollapsed});
    EXPECT_EQ(utils->update_param_ui(call.in.effect_ref, -1, &def), kHostErrorBadCallbackParameter);
    call.in.broker->release(HOST_PARAM_UTILS_SERVICE, 3);
}

}  // namespace
}  // namespace halvex::runtime
