/*
 * Writes a small cache file to a temporary folder before each test and hands out cache objects
 * pointed at a file by path. The reader registry and the undo records are emptied before and after
 * a test, so neither carries over to the next.
 */
#pragma once
// A fresh host with a cache of three moving cubes (11 samples), and objects playing a file.

#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

class PlayingCubesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        TesselTools::CacheReaderRegistry::instance().clear();
        theHold.Clear();
        cubes = dir / "cubes.tsc";
        tsfixture::MovingCubes(3, 11).writeTo(cubes);
    }
    void TearDown() override {
        ip.GetScene().DeleteAllNodes();
        theHold.Clear();
        TesselTools::CacheReaderRegistry::instance().clear();
        SetCOREInterface(nullptr);
    }

    std::shared_ptr<TesselTools::tsCache_obj> Playing(const std::filesystem::path& file) {
        auto obj = std::make_shared<TesselTools::tsCache_obj>();
        // The object is not put in the scene; a test that needs a node has to create one.
        obj->params().SetValue(TesselTools::pb_fileName, 0, file.wstring());
        return obj;
    }

    Interface ip;
    tsfixture::TempDir dir;
    std::filesystem::path cubes;
};
