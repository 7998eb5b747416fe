// The path services: masks checked out by identifier at the call's time, open or closed,
// their segments prepared, measured and released, every handle counted.
#include <gtest/gtest.h>

#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "support/borrowed_service.h"

namespace halvex::runtime {
namespace {

// A straight segment from (0, 0) to (10, 0) at 0 s and to (30, 0) at 2 s.
Mask GrowingLine() {
    Mask mask = PolygonMask("line", {{0, 0}, {10, 0}}, false);
    MaskKey later = mask.keys[0];
    later.time = 2.0;
    later.shape.vertices[1].point = {30, 0};
    mask.keys.push_back(later);
    return mask;
}

class PathServicesTest : public testing::Test {
protected:
    void SetUp() override {
        host.SetMasks({PolygonMask("square", {{10, 10}, {50, 10}, {50, 50}, {10, 50}}),
                       PolygonMask("open", {{0, 0}, {3, 4}, {3, 10}}, false), Mask{"empty", {}},
                       GrowingLine()});
    }
    void TearDown() override {
        call.in.broker->release(HOST_PATH_QUERY_SERVICE, 1);
        call.in.broker->release(HOST_PATH_DATA_SERVICE, 1);
        EXPECT_TRUE(host.accounting().EffectHoldsNothing());
    }

    HostPathHandle Checkout(int32_t id, int32_t time = 0, uint32_t scale = 1) {
        HostPathHandle path = reinterpret_cast<HostPathHandle>(&host);  // must be overwritten
        EXPECT_EQ(query.checkout(call.in.effect_ref, id, time, 1, scale, &path), kHostErrorNone);
        return path;
    }
    void Checkin(HostPathHandle path) {
        EXPECT_EQ(query.checkin(call.in.effect_ref, 0, 0, path), kHostErrorNone);
    }
    // Length of the segment and the point at distance, through one preparation.
    void Measure(HostPathHandle path, int32_t segment, double distance, double& length, double& x,
                 double& y) {
        HostSegmentPrep prep = nullptr;
        ASSERT_EQ(data.prepare_segment(call.in.effect_ref, path, segment, 50, &prep),
                  kHostErrorNone);
        EXPECT_EQ(host.accounting().prepared_segments, 1);
        EXPECT_EQ(data.segment_length(call.in.effect_ref, path, segment, prep, &length),
                  kHostErrorNone);
        EXPECT_EQ(data.point_at_distance(call.in.effect_ref, path, prep, segment, distance, &x, &y),
                  kHostErrorNone);
        EXPECT_EQ(data.release_segment(call.in.effect_ref, path, segment, prep), kHostErrorNone);
    }

    Host host;
    CallRecords call{host, {}};
    const test::Borrowed<PathQueryService> borrowed_query{call};
    const test::Borrowed<PathDataService> borrowed_data{call};
    const PathQueryService& query = *borrowed_query;
    const PathDataService& data = *borrowed_data;
};

TEST_F(PathServicesTest, OnlyIdentifiersWithAMaskGiveAPath) {
    for (int32_t id : {0, -1, 5, 3}) {  // none, negative, past the last mask, a mask without keys
        SCOPED_TRACE(id);
        EXPECT_EQ(Checkout(id), nullptr);
    }
    EXPECT_EQ(host.accounting().checked_out_paths, 0);
    Checkin(nullptr);  // checking in nothing is fine

    // A time scale of 0 would put the mask at an infinite time.
    HostPathHandle unscaled = nullptr;
    EXPECT_EQ(query.checkout(call.in.effect_ref, 1, 5, 1, 0, &unscaled),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(unscaled, nullptr);

    HostPathHandle square = Checkout(1);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(host.accounting().checked_out_paths, 1);
    Checkin(square);
    EXPECT_EQ(query.checkin(call.in.effect_ref, 1, 0, square), kHostErrorBadCallbackParameter);
}

TEST_F(PathServicesTest, ClosedAndOpenPathsAndTheirSegmentCounts) {
    struct Case {
        int32_t id;
        uint8_t open;
        int32_t segments;
    };
    for (const Case& c : {Case{1, 0, 4}, Case{2, 1, 2}}) {
        SCOPED_TRACE(c.id);
        HostPathHandle path = Checkout(c.id);
        uint8_t open = 7;
        int32_t count = -1;
        EXPECT_EQ(data.is_open(call.in.effect_ref, path, &open), kHostErrorNone);
        EXPECT_EQ(data.segment_count(call.in.effect_ref, path, &count), kHostErrorNone);
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(count, c.segments);
        Checkin(path);
    }
}

TEST_F(PathServicesTest, StraightSegmentsMeasureExactly) {
    struct Case {
        int32_t id, segment;
        double distance, length, x, y;
    };
    const Case cases[] = {
        {1, 0, 15.0, 40.0, 25.0, 10.0},  // (10, 10) to (50, 10)
        {1, 3, 10.0, 40.0, 10.0, 40.0},  // the closing segment, (10, 50) back to (10, 10)
        {2, 0, 2.5, 5.0, 1.5, 2.0},      // (0, 0) to (3, 4)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << c.id << " segment " << c.segment);
        HostPathHandle path = Checkout(c.id);
        double length = 0, x = 0, y = 0;
        Measure(path, c.segment, c.distance, length, x, y);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        Checkin(path);
    }
}

TEST_F(PathServicesTest, AKeyframedMaskIsResolvedAtTimeOverTimeScale) {
    // 24 / 24 = 1 s: halfway between the keys, the line ends at (20, 0).
    HostPathHandle path = Checkout(4, 24, 24);
    double length = 0, x = 0, y = 0;
    Measure(path, 0, 5.0, length, x, y);
    EXPECT_EQ(length, 20.0);
    EXPECT_EQ(x, 5.0);
    Checkin(path);
    // A path checked out keeps its shape whatever time the next checkout asks for.
    HostPathHandle late = Checkout(4, 48, 24);
    Measure(late, 0, 0.0, length, x, y);
    EXPECT_EQ(length, 30.0);
    Checkin(late);
}

TEST_F(PathServicesTest, RefusesSegmentsAndPreparationsThatDoNotMatch) {
    HostPathHandle square = Checkout(1);
    HostPathHandle open = Checkout(2);
    HostSegmentPrep prep = nullptr;
    EXPECT_EQ(data.prepare_segment(call.in.effect_ref, square, 4, 50, &prep),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(data.prepare_segment(call.in.effect_ref, open, 2, 50, &prep),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(data.prepare_segment(call.in.effect_ref, square, -1, 50, &prep),
              kHostErrorBadCallbackParameter);
    ASSERT_EQ(data.prepare_segment(call.in.effect_ref, square, 1, 50, &prep), kHostErrorNone);
    double length = 0;
    EXPECT_EQ(data.segment_length(call.in.effect_ref, square, 0, prep, &length),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(data.segment_length(call.in.effect_ref, open, 1, prep, &length),
              kHostErrorBadCallbackParameter);
    EXPECT_EQ(data.release_segment(call.in.effect_ref, square, 1, prep), kHostErrorNone);
    EXPECT_EQ(data.release_segment(call.in.effect_ref, square, 1, prep),
              kHostErrorBadCallbackParameter);
    Checkin(square);
    uint8_t flag = 0;
    EXPECT_EQ(data.is_open(call.in.effect_ref, square, &flag), kHostErrorBadCallbackParameter);
    Checkin(open);
}

}  // namespace
}  // namespace halvex::runtime
