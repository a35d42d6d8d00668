/*
 * Registers recording followers with an Interface and checks which of them hear a time change, in
 * what order and how often. They append to one shared log, which is compared after each batch of
 * SetTime calls.
 */
#include "host/interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Follower : TimeChangeCallback {
    Follower(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void TimeChanged(TimeValue t) override {
        log.push_back(name + "@" + std::to_string(t));
        // Runs after the entry is logged, so a follower that unregisters itself here has still
        // recorded the current change.
        if (then) then();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> then;
};

} // namespace

TEST(TimeChangeCallbacks, EveryChangeReachesTheRegisteredInOrder) {
    Interface ip;
    std::vector<std::string> log;
    Follower a("a", log), b("b", log), c("c", log);
    ip.RegisterTimeChangeCallback(&a);
    ip.RegisterTimeChangeCallback(&b);
    ip.RegisterTimeChangeCallback(&a); // once only
    ip.RegisterTimeChangeCallback(&c);
    ip.SetTime(10);
    ip.SetTime(10); // not a change
    EXPECT_EQ(log, (std::vector<std::string>{"a@10", "b@10", "c@10"}));

    // a removes itself and c while it is being told: c hears nothing, b still does.
    log.clear();
    a.then = [&] {
        ip.UnRegisterTimeChangeCallback(&a);
        ip.UnRegisterTimeChangeCallback(&c);
    };
    ip.SetTime(20);
    // Only b is still registered, so this adds the single entry b@30.
    ip.SetTime(30);
    EXPECT_EQ(log, (std::vector<std::string>{"a@20", "b@20", "b@30"}));
    EXPECT_EQ(ip.GetTime(), 30);
}
