// Writes a handful of valid caches into a folder, as the reader fuzzer's seeds: every
// version, one to five elements, the colour, illumination and alpha channels next to the
// texture channel (on all elements or only some), explicit normals, and deformation of one
// or several elements with two or more keys. Most elements are single triangles: small
// seeds keep the inputs the fuzzer derives from them, and so the kept corpus, small.

#include "tests/support/cache_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace tsfixture;

namespace {

// One triangle with texture channel 1, explicit normals when asked.
Element TriangleElement(std::string name, Point3 offset, bool withNormals = false) {
    Element e;
    e.name = std::move(name);
    e.hasSpecifiedNormals = withNormals ? 1 : 0;
    e.verts = {offset, offset + Point3{1, 0, 0}, offset + Point3{0, 1, 0}};
    Face f;
    f.matID = 1;
    f.v = {0, 1, 2};
    if (withNormals) f.normals = {Point3{0, 0, 1}, Point3{0, 0, 1}, Point3{0, 0, 1}};
    e.faces = {f};
    e.channels = {Channel{1, {Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{0, 1, 0}}, {{0, 1, 2}}}};
    return e;
}

// numElements triangles moving along x over numSamples samples, every second one hidden
// at odd samples.
CacheFixture MovingTriangles(int numElements, int numSamples, int version = 2) {
    CacheFixture f = MovingCubes(numElements, numSamples, version);
    for (int n = 0; n < numElements; ++n) f.elements[size_t(n)] = TriangleElement("Tri" + std::to_string(n), {0, float(n), 0});
    return f;
}

// Element e gets the channels beside its texture channel 1, kept in ascending order: a
// copy of channel 1 renumbered, with map vertices of its own so the channels differ.
void AddChannels(Element& e, std::initializer_list<int32_t> numbers) {
    const Channel texture = e.channels.front();
    e.channels.clear();
    for (int32_t number : numbers) {
        Channel c = texture;
        c.channel = number;
        for (Point3& p : c.verts) p = p * 0.5f + Point3{0.25f, 0.25f, float(number)};
        e.channels.push_back(std::move(c));
    }
    e.channels.push_back(texture);
}

// Keys at the given samples for the first deforming elements: each key moves every vertex
// of those elements by its own amount.
void AddKeys(CacheFixture& f, int deforming, std::vector<int32_t> keySamples) {
    Deformation d;
    d.recordCount = int32_t(f.samples.size());
    for (int n = 0; n < deforming; ++n) d.elementVertexCounts.push_back(int32_t(f.elements[size_t(n)].verts.size()));
    d.keySamples = std::move(keySamples);
    for (size_t k = 0; k < d.keySamples.size(); ++k) {
        std::vector<Point3> key;
        for (int n = 0; n < deforming; ++n)
            for (const Point3& p : f.elements[size_t(n)].verts) key.push_back(p * (1.0f + 0.25f * float(k)));
        d.keys.push_back(std::move(key));
    }
    f.version = 3;
    f.deform = std::move(d);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    auto write = [&](const CacheFixture& f) { f.writeTo(dir / ("seed" + std::to_string(n++) + ".tsc")); };

    // Every version, with one and with several elements; one file of cubes, whose faces
    // have every material ID, smoothing group and edge visibility.
    for (int version : {1, 2, 3}) {
        for (int elements : {1, 3}) {
            CacheFixture f = MovingTriangles(elements, 3, version);
            if (version >= 2) f.elements[0] = TriangleElement("Lit", {}, true);
            if (version == 3) AddKeys(f, 1, {0, 2});
            write(f);
        }
    }
    {
        CacheFixture f = MovingCubes(2, 2);
        f.elements[0] = CubeElement("Lit", {}, true);
        write(f);
    }
    // Colour (0), illumination (-1) and alpha (-2) on every element of a version 1 and a
    // version 2 file, and on some elements only.
    for (int version : {1, 2}) {
        CacheFixture f = MovingTriangles(2, 2, version);
        for (Element& e : f.elements) AddChannels(e, {-2, -1, 0});
        write(f);
    }
    {
        CacheFixture f = MovingTriangles(4, 2);
        AddChannels(f.elements[0], {0});
        AddChannels(f.elements[2], {-2, -1});
        write(f);
    }
    // Five elements, three of them deforming, over four keys out of seven samples.
    {
        CacheFixture f = MovingTriangles(5, 7);
        AddKeys(f, 3, {0, 2, 5, 6});
        write(f);
    }
    // Two deforming elements with every channel, keys at three of four samples.
    {
        CacheFixture f = MovingTriangles(2, 4);
        f.elements[1] = TriangleElement("Lit", {1, 0, 0}, true);
        for (Element& e : f.elements) AddChannels(e, {-2, -1, 0});
        AddKeys(f, 2, {0, 1, 3});
        write(f);
    }
    return 0;
}
