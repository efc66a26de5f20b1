// Salvos: named sets of routes taken together, and the firings of them under way. A
// firing is over when each of its takes is done (routed as asked) or has failed (refused,
// or not confirmed by its router in time), and it says which failed and why.
//
// Limits: at most maxSalvos salvos of at most maxTakes takes each and maxAllTakes takes in
// all (a page may define salvos: what they hold is bounded), and at most maxFirings
// firings under way at once; a definition or a firing beyond them is refused.
#pragma once

#include "text/error.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn::host {

struct SalvoTake {
    int device = 0;
    int destination = 0;
    int source = 0;
    // "router 1 destination 17 <- source 2"
    std::string text() const;
    bool operator==(const SalvoTake& other) const {
        return device == other.device && destination == other.destination && source == other.source;
    }
};

struct Salvo {
    std::string name;
    std::vector<SalvoTake> takes; // in the order they were written
};

// One firing of a salvo.
struct SalvoFiring {
    int id = 0;
    std::string name;
    std::size_t takes = 0;                                 // how many it has
    std::vector<SalvoTake> waiting;                        // for their routers' confirmation
    std::vector<std::pair<SalvoTake, std::string>> failed; // and why
    bool over() const { return waiting.empty(); }
    // "done, 3 takes", "2 of 3 takes failed: router 1 destination 17 <- source 2 (why); ...",
    // "waiting for 2 of 3 takes"
    std::string outcome() const;
};

class Salvos {
public:
    static constexpr std::size_t maxSalvos = 1000;
    static constexpr std::size_t maxTakes = 65536;
    static constexpr std::size_t maxAllTakes = 1u << 20;
    static constexpr std::size_t maxFirings = 64;
    // The firings that are over, the last this many of them, to be looked up.
    static constexpr std::size_t keptOutcomes = 64;

    // Adds takes to the salvo of that name, made if new; a destination it takes already
    // takes the new source instead. Gives why it cannot be. Costs what the new takes are,
    // however many the salvo has: a salvo written one take a line is read in linear time.
    Error define(const std::string& name, const std::vector<SalvoTake>& takes);
    // Makes the salvo's takes `takes` and no others, made if new, in its place if not.
    // Gives why it cannot be; then the salvo is as it was.
    Error replace(const std::string& name, const std::vector<SalvoTake>& takes);
    // Deletes the salvo; gives why it cannot be (no such salvo). Firings of it under way
    // go on.
    Error remove(const std::string& name);
    // Moves the salvo to `place` among all() (from 0; a place past the end is the last).
    // Gives why it cannot be (no such salvo).
    Error move(const std::string& name, std::size_t place);
    // Deletes every salvo.
    void clear();
    const Salvo* find(const std::string& name) const;
    // Every salvo, in the order they were first defined.
    const std::deque<Salvo>& all() const { return salvos_; }

    // A firing begins; gives it, its id set, or null when too many are under way.
    SalvoFiring* begin(const std::string& name, std::size_t takes);
    // What a router confirmed: every waiting take it satisfies is done. Gives the firings
    // that are over now.
    std::vector<SalvoFiring> confirmed(int device, int destination, int source);
    // The firing's waiting takes fail with `why` (those of `device` only, unless -1);
    // gives the firing when it is over now.
    std::vector<SalvoFiring> fail(int id, int device, const std::string& why);
    // Ends a firing whose takes were all sent or refused: gives it when it is over now.
    std::vector<SalvoFiring> settle(int id);
    // The firing, under way or among the last that are over; null when unknown.
    const SalvoFiring* firing(int id) const;
    std::vector<int> firingIds() const;

private:
    std::deque<Salvo> salvos_;
    std::map<std::string, std::size_t> byName_;
    // For each salvo, as salvos_ has them: (device, destination) to the index of its take.
    std::deque<std::unordered_map<std::uint64_t, std::size_t>> takeOf_;
    std::size_t allTakes_ = 0; // of every salvo
    // Moves an over firing to the outcomes kept; gives a copy.
    SalvoFiring over(std::map<int, SalvoFiring>::iterator firing);
    // byName_ again after salvos moved in salvos_.
    void reindex();

    std::map<int, SalvoFiring> firings_;
    std::deque<SalvoFiring> outcomes_;
    int nextId_ = 1;
};

} // namespace zarn::host
