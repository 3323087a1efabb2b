// The layout of card places and the piles: placing, freeing, taking off, hiding,
// the mouse presses they report and their saved records.
#include "App/Game/CardLayout.h"

#include "App/Game/CardManager.h"
#include "App/Game/CardVisual.h"
#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/NumberKeys.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Mouse.h"
#include "Engine/Scene/Description.h"

namespace {

const char *const LayoutCategory = "CardLayout";
const char *const ListCategory = "CardList";
// Table pixels a description may name: far beyond any screen, and small enough that a
// fan of a whole deck stays within 32 bits.
const i32 MaxReach = 1 << 20;

enum : int { LeftButton = 0, RightButton = 1 };

// A card of the value described from the deck's description (null: unreadable).
CardVisual *make_card(u32 value, const DataTree *description) {
    // The caller owns the new card: the layout keeps it in a place and the pile in its list, and
    // their destructors delete it.
    CardVisual *card = new CardVisual;
    card->describe(description, CardManager::CardFile);
    card->set_value(value);
    return card;
}

// The "card" children's values, in order; false when one is no card (-1 allowed
// where `empty_allowed`). Missing values read as `missing`.
bool read_values(const DataNode *node, i32 missing, bool empty_allowed, Array<i32> *values, const char *category) {
    Array<DataNode *> cards(mem_tmp());
    node->find_children("card", cards);
    for (const DataNode *card : cards) {
        i32 value = description::read_int(card, "value", missing, category);
        // Only a layout's record may hold -1, its mark for an empty place; in a pile's record the
        // same -1 is refused. Values appended before a bad one stay in the array, so callers must
        // drop it on false.
        const bool empty = empty_allowed && value == -1;
        if (!empty && (value < 0 || value >= i32(CardVisual::CardCount))) {
            Log::error(category, "saved card value %d is no card, record refused\n", value);
            return false;
        }
        values->append(value);
    }
    return true;
}

} // namespace

// Constructors of both classes register here and their destructors must unregister, or the mouse
// would go on calling a handler that no longer exists. Without a mouse nothing is registered.
void listen_to_mouse(MouseEventHandler *handler, bool listen) {
    Mouse *mouse = InputSystem::instance()->mouse();
    if (!mouse)
        return;
    if (listen)
        mouse->add_handler(handler);
    else
        mouse->remove_handler(handler);
}

// --- CardLayout ---

CardLayout::CardLayout(CardManager *manager)
    : clicked_node(0), _nodes(mem_tmp()), _manager(manager), _newly_freed(mem_tmp()) {
    // Place 0 never holds a card, so a link of 0 means that nothing covers that side. Loops over
    // real places start at 1 for the same reason.
    _nodes.append(Node{0, 0, 0, 0, nullptr});
    listen_to_mouse(this, true);
}

CardLayout::~CardLayout() {
    listen_to_mouse(this, false);
    _delete_cards();
}

// Empties the places but keeps them and their links, so that resume can fill the same table again.
// Each card leaves the scene before it is deleted, so the manager is not left with a dead pointer.
void CardLayout::_delete_cards() {
    for (Node &n : _nodes) {
        if (!n.card)
            continue;
        _manager->remove_from_scene(n.card);
        delete n.card;
        n.card = nullptr;
    }
}

void CardLayout::load(const DataNode *node) {
    if (!node)
        return;
    Array<DataNode *> children(mem_tmp());
    node->find_children("node", children);
    // Places are appended after those already there, so in the first load the children become
    // places 1, 2 and so on, the numbers their links use.
    const u32 first = _nodes.count();
    for (const DataNode *child : children) {
        using description::read_int;
        _nodes.append(Node{read_int(child, "left", 0, LayoutCategory), read_int(child, "right", 0, LayoutCategory),
                           NumberKeys::integer(child, "x", 0, -MaxReach, MaxReach, LayoutCategory),
                           NumberKeys::integer(child, "y", 0, -MaxReach, MaxReach, LayoutCategory), nullptr});
    }
    // A link to a place that is not there would read outside the places.
    const i32 count = i32(_nodes.count());
    // Links are checked only once all places are in, since a place may name a later one. With
    // three children the count is 4 and links 0 to 3 pass, except a place's own number: a card
    // covering itself would never become free.
    for (u32 i = first; i < _nodes.count(); ++i) {
        Node &n = _nodes[i];
        i32 *links[2] = {&n.left, &n.right};
        for (i32 *link : links) {
            if (*link < 0 || *link >= count || *link == i32(i)) {
                Log::error(LayoutCategory, "place %u rests under place %d, which is not there: ignored\n", i, *link);
                *link = 0;
            }
        }
    }
}

// Fills the lowest empty place, and from then on the layout owns the card. On false the table is
// full and the card still belongs to the caller. A card placed early may be free at first and lose
// that when the places covering it fill.
bool CardLayout::place(CardVisual *card) {
    for (u32 i = 1; i < _nodes.count(); ++i) {
        Node &n = _nodes[i];
        if (n.card)
            continue;
        n.card = card;
        card->z = f32(BaseDepth - i32(i));
        card->set_position(n.x, n.y);
        _manager->add_to_scene(card);
        _update_free();
        return true;
    }
    return false;
}

void CardLayout::remove(CardVisual *card) {
    if (!card)
        return;
    for (u32 i = 1; i < _nodes.count(); ++i)
        if (_nodes[i].card == card) {
            remove_at(i);
            return;
        }
}

// Takes the card off without deleting it, so the caller must already hold its pointer. Place 0 and
// empty places fall out at the first test.
void CardLayout::remove_at(u32 index) {
    if (index >= _nodes.count() || !_nodes[index].card)
        return;
    _manager->remove_from_scene(_nodes[index].card);
    _nodes[index].card = nullptr;
    _update_free();
}

bool CardLayout::is_empty() const { return card_count() == 0; }

u32 CardLayout::card_count() const {
    u32 n = 0;
    for (u32 i = 1; i < _nodes.count(); ++i)
        n += _nodes[i].card ? 1 : 0;
    return n;
}

// Goes by the place the card lies in, not by its value; the bound check covers tables with fewer
// places.
bool CardLayout::is_vanta_card(const CardVisual *card) const {
    if (!card)
        return false;
    const u32 tops[3] = {VantaTop1, VantaTop2, VantaTop3};
    for (u32 top : tops)
        if (top < _nodes.count() && _nodes[top].card == card)
            return true;
    return false;
}

// Hands all cards to the caller, who must delete them or place them again, in order of place. The
// closing _update_free finds no card and just clears _newly_freed, so the cards keep their last
// free flag.
Array<CardVisual *> CardLayout::take_all() {
    Array<CardVisual *> out(mem_tmp());
    for (u32 i = 1; i < _nodes.count(); ++i) {
        if (!_nodes[i].card)
            continue;
        out.append(_nodes[i].card);
        _manager->remove_from_scene(_nodes[i].card);
        _nodes[i].card = nullptr;
    }
    _update_free();
    return out;
}

Array<CardVisual *> CardLayout::free_cards() const {
    Array<CardVisual *> out(mem_tmp());
    for (const Node &n : _nodes)
        if (n.card && n.card->is_free())
            out.append(n.card);
    return out;
}

CardVisual *CardLayout::card_at(u32 index) const { return index < _nodes.count() ? _nodes[index].card : nullptr; }

// Each limit is the first place of the next row: place 5 is in row 1, place 6 in row 2, and
// everything from 21 on is in row 4.
u32 CardLayout::node_row(i32 index) {
    if (index == 1)
        return 0;
    if (index < 6)
        return 1;
    if (index < 13)
        return 2;
    if (index < 21)
        return 3;
    return 4;
}

// Must run after every change of the places. A card is free when both places it links to are
// empty: with links 4 and 5, taking the card at 4 is not enough, taking 5 as well frees it.
// _newly_freed holds only the places whose card turned free in the latest pass.
void CardLayout::_update_free() {
    _newly_freed.clear();
    for (u32 i = 0; i < _nodes.count(); ++i) {
        Node &n = _nodes[i];
        if (!n.card)
            continue;
        // The links index without a bound check here and rely on load having put 0 in place of bad
        // ones.
        const bool free = !_nodes[u32(n.left)].card && !_nodes[u32(n.right)].card;
        if (free && !n.card->is_free())
            _newly_freed.append(i32(i));
        n.card->set_free(free);
    }
}

// The cards stay in their places with their free flags, so show has only to put them back into the
// scene.
void CardLayout::hide() {
    for (const Node &n : _nodes)
        if (n.card)
            _manager->remove_from_scene(n.card);
}

void CardLayout::show() {
    for (const Node &n : _nodes)
        if (n.card)
            _manager->add_to_scene(n.card);
}

void CardLayout::save(const DataNode *parent, DataTree *tree) const {
    if (!tree)
        return;
    const i32 id = tree->add_node(tree->get_node_id(parent), "card_layout");
    if (id < 0)
        return;
    // Place 0 is written too, as -1, so that an entry's position in the record is its place
    // number. Value 12 in place 1 and nothing in place 2 give -1, 12, -1. The cards stay on the
    // table.
    for (const Node &n : _nodes) {
        const i32 card = tree->add_node(id, "card");
        if (DataAttribute *value = card >= 0 ? tree->add_attribute(card, "value") : nullptr)
            value->set_number(n.card ? f32(n.card->get_value()) : -1.0f);
    }
}

// The places must be loaded first, as the record holds only values. The old cards go before
// anything is read, so a refused record leaves an empty table.
bool CardLayout::resume(const DataNode *node) {
    _delete_cards();
    if (!node)
        return false;
    Array<i32> values(mem_tmp());
    if (!read_values(node, -1, true, &values, LayoutCategory))
        return false;
    if (values.count() == 0)
        return true;
    // A shorter record is accepted and the remaining places stay empty; a longer one would write
    // past the places.
    if (values.count() > _nodes.count()) {
        Log::error(LayoutCategory, "saved layout holds %u places, the table has %u: record refused\n",
                   values.count(), _nodes.count());
        return false;
    }
    // A card on place 0 would cover every card that has a link of 0.
    if (values[0] != -1) {
        Log::error(LayoutCategory, "saved layout puts a card on place 0: record refused\n");
        return false;
    }
    DataTree description;
    const bool read = LoadConfig(CardManager::CardFile, &description);
    for (u32 i = 1; i < values.count(); ++i) {
        if (values[i] < 0)
            continue;
        Node &n = _nodes[i];
        n.card = make_card(u32(values[i]), read ? &description : nullptr);
        n.card->z = f32(BaseDepth - i32(i));
        n.card->set_position(n.x, n.y);
        _manager->add_to_scene(n.card);
    }
    _update_free();
    return true;
}

void CardLayout::on_button_down(int button) {
    if (button != LeftButton)
        return;
    for (u32 i = 0; i < _nodes.count(); ++i) {
        CardVisual *card = _nodes[i].card;
        if (!card || !card->is_free() || !card->is_under_cursor())
            continue;
        // Set only during the call, so that the manager can learn which place was clicked. The
        // loop ends after one card, as the manager may have changed the places by then.
        clicked_node = i;
        _manager->on_card_clicked(card, CardManager::LayoutId);
        clicked_node = 0;
        return;
    }
}

// --- CardList ---

f32 CardList::pile_depth = f32(CardList::BaseDepth);

CardList::CardList(CardManager *manager)
    : visible_cards(0), visible_opened_cards(0), dx(0), dy(0), x(0), y(0), id(0), _manager(manager),
      _cards(mem_tmp()) {
    listen_to_mouse(this, true);
    // The depth counter is shared by all piles, and building any pile starts it over; cards added
    // afterwards count down from BaseDepth again.
    pile_depth = f32(BaseDepth);
}

CardList::~CardList() {
    listen_to_mouse(this, false);
    for (CardVisual *card : _cards) {
        _manager->remove_from_scene(card);
        delete card;
    }
    _cards.clear();
}

void CardList::load(const DataNode *node) {
    if (!node)
        return;
    const i32 deck = i32(CardVisual::CardCount);
    x = NumberKeys::integer(node, "x", 0, -MaxReach, MaxReach, ListCategory);
    y = NumberKeys::integer(node, "y", 0, -MaxReach, MaxReach, ListCategory);
    // The step is limited to a deck's share of the reach, so position plus fan stays below twice
    // MaxReach, 2,097,152, even with every card visible.
    dx = NumberKeys::integer(node, "dx", 0, -MaxReach / deck, MaxReach / deck, ListCategory);
    dy = NumberKeys::integer(node, "dy", 0, -MaxReach / deck, MaxReach / deck, ListCategory);
    visible_cards = NumberKeys::integer(node, "visible_cards", 0, 0, deck, ListCategory);
    visible_opened_cards = NumberKeys::integer(node, "visible_opened_cards", 0, 0, deck, ListCategory);
}

// With visible_cards at 3, piles of 0, 1, 2 and 5 cards give slots 0, 1, 2 and 2; with 0 or 1 the
// slot is 0 for any count.
u32 CardList::_slot(u32 count) const {
    // The fan stops at its last visible position; a pile that shows no fan stacks.
    const i32 last = visible_cards - 1;
    if (last <= 0)
        return 0;
    return i32(count) < last ? count : u32(last);
}

void CardList::next_slot(i32 *x_out, i32 *y_out) const {
    const i32 k = i32(_slot(_cards.count()));
    *x_out = x + dx * k;
    *y_out = y + dy * k;
}

// Counts one card less than next_slot, since the top card was placed before it was itself counted.
// With x 100, dx 20 and three visible, a pile of two has its top at 120 and its next slot at 140.
// An empty pile gives its base position.
void CardList::top_slot(i32 *x_out, i32 *y_out) const {
    const i32 k = i32(_slot(_cards.count() ? _cards.count() - 1 : 0));
    *x_out = x + dx * k;
    *y_out = y + dy * k;
}

// The pile owns the card from here on. The slot must be taken before the append, because it
// depends on the count; cards already on the pile do not move.
void CardList::add(CardVisual *card) {
    if (!card)
        return;
    i32 px = 0, py = 0;
    next_slot(&px, &py);
    card->set_position(px, py);
    card->z = pile_depth;
    pile_depth -= 1.0f;
    card->set_free(visible_opened_cards != 0);
    _cards.append(card);
    _manager->add_to_scene(card);
}

// Ownership passes to the caller. Null on an empty pile is what ends the loops in save and resume.
CardVisual *CardList::pop() {
    if (_cards.count() == 0)
        return nullptr;
    CardVisual *card = _cards.last();
    _cards.erase(_cards.count() - 1);
    _manager->remove_from_scene(card);
    return card;
}

// The pile keeps the card; callers must be ready for null.
CardVisual *CardList::top() const {
    if (_cards.count() == 0) {
        Log::raw("[w] CardList hasn't elements, returning dummy\n");
        return nullptr;
    }
    return _cards.last();
}

void CardList::hide() {
    for (CardVisual *card : _cards)
        _manager->remove_from_scene(card);
}

void CardList::show() {
    for (CardVisual *card : _cards)
        _manager->add_to_scene(card);
}

// Saving empties the pile, writing the top card first. Without a tree or a list node it returns
// before the first pop and the pile stays whole.
void CardList::save(const DataNode *parent, DataTree *tree) {
    if (!tree)
        return;
    const i32 id_list = tree->add_node(tree->get_node_id(parent), "card_list");
    if (id_list < 0)
        return;
    while (CardVisual *card = pop()) {
        const i32 entry = tree->add_node(id_list, "card");
        if (DataAttribute *value = entry >= 0 ? tree->add_attribute(entry, "value") : nullptr)
            value->set_number(f32(card->get_value()));
        // Nobody else holds the card once it is off the pile.
        delete card;
    }
}

bool CardList::resume(const DataNode *node) {
    while (CardVisual *card = pop())
        delete card;
    if (!node)
        return false;
    Array<i32> values(mem_tmp());
    if (!read_values(node, 0, false, &values, ListCategory))
        return false;
    DataTree description;
    const bool read = values.count() && LoadConfig(CardManager::CardFile, &description);
    // The record runs from the top down, so it is added backwards: saved 7, 3, 9 goes on as 9, 3,
    // 7 and 7 is on top again, with slots and depths in the right order. An empty record skips the
    // loop and still succeeds.
    for (u32 i = values.count(); i-- > 0;)
        add(make_card(u32(values[i]), read ? &description : nullptr));
    return true;
}

// Reports the pile by its id, with no card. The left button counts only over the top card, the
// right one wherever the cursor is; an empty pile reports nothing.
void CardList::on_button_down(int button) {
    if (_cards.count() == 0)
        return;
    if (button == LeftButton) {
        if (_cards.last()->is_under_cursor())
            _manager->on_card_clicked(nullptr, id);
    } else if (button == RightButton) {
        _manager->on_card_clicked(nullptr, id);
    }
}
