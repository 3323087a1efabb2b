// The card containers of a round: the layout, a graph of card places where a card
// is free (face up) once no card rests on it, and the pile, a stack fanned out up
// to a limit (the stock, the open pile). Both take presses straight from the mouse
// device and report them to the card manager, and both write their cards into a
// configuration tree and rebuild them from it.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Driver/Input/EventHandlers.h"

class CardManager;
class CardVisual;
class DataNode;
class DataTree;

// Adds the handler to the mouse device's list (or takes it off); nothing without a
// mouse. The play stage uses the same to stop and restart the table's input.
void listen_to_mouse(MouseEventHandler *handler, bool listen);

class CardLayout : public MouseEventHandler {
public:
    // The three top places: a card lying on one of them is a vanta card.
    enum : u32 { VantaTop1 = 1, VantaTop2 = 2, VantaTop3 = 5 };
    enum : i32 { BaseDepth = 900 };

    // left and right: the two places whose cards rest on this one (0: none).
    struct Node {
        i32 left;
        i32 right;
        i32 x;
        i32 y;
        CardVisual *card; // owned; null when the place is empty
    };

    // The dummy place 0 only; listens to the mouse.
    explicit CardLayout(CardManager *manager);
    // Stops listening; the cards leave the scene and are deleted.
    ~CardLayout() override;
    CardLayout(const CardLayout &) = delete;
    CardLayout &operator=(const CardLayout &) = delete;

    // One empty place per "node" child (x, y, left, right), after those there are.
    // A link to a place that does not exist is logged and read as none.
    void load(const DataNode *node);
    // Onto the first empty place from 1 on; false (the card untouched) when full.
    bool place(CardVisual *card);
    // Takes the card off its place (it leaves the scene; the caller keeps it).
    void remove(CardVisual *card);
    void remove_at(u32 index);
    bool is_empty() const;
    bool is_vanta_card(const CardVisual *card) const;
    // Every card, in place order, taken off its place.
    Array<CardVisual *> take_all();
    // The free cards in place order (they stay).
    Array<CardVisual *> free_cards() const;
    // The places whose card became free in the last recomputation.
    const Array<int> &newly_freed() const { return _newly_freed; }
    // Null for an empty place or an index out of range.
    CardVisual *card_at(u32 index) const;
    u32 node_count() const { return _nodes.count(); }
    const Node &node(u32 index) const { return _nodes[index]; }
    u32 card_count() const;
    // 0 for place 1, then 1 up to place 5, 2 up to 12, 3 up to 20, 4 beyond.
    static u32 node_row(i32 index);

    void hide();
    void show();

    // A child "card_layout" under the parent: one "card" per place from 0, "value"
    // the card's value or -1 for an empty place.
    void save(const DataNode *parent, DataTree *tree) const;
    // Deletes the cards, then builds them from such a record. A record that does not
    // fit the places (more cards than places, a card on place 0, a value that is no
    // card) is refused with a log line: the layout stays empty and the answer is false.
    bool resume(const DataNode *node);

    void on_button_down(int button) override;

    // The place whose card is being reported to the manager; 0 at any other time.
    u32 clicked_node;

private:
    void _update_free();
    void _delete_cards();

    Array<Node> _nodes;
    CardManager *_manager;
    Array<int> _newly_freed;
};

class CardList : public MouseEventHandler {
public:
    enum : i32 { BaseDepth = 500 };

    // The depth of the next card put on any pile; every pile made and every deal
    // set it back to BaseDepth.
    static f32 pile_depth;

    // Empty; listens to the mouse.
    explicit CardList(CardManager *manager);
    // Stops listening; the cards leave the scene and are deleted.
    ~CardList() override;
    CardList(const CardList &) = delete;
    CardList &operator=(const CardList &) = delete;

    // x, y, dx, dy, visible_cards, visible_opened_cards.
    void load(const DataNode *node);
    // On top, at the next fanned position, face up on an open pile.
    void add(CardVisual *card);
    // The top card, taken off and out of the scene; null when the pile is empty.
    CardVisual *pop();
    // The top card, or null with a warning.
    CardVisual *top() const;
    u32 count() const { return _cards.count(); }
    CardVisual *card(u32 index) const { return _cards[index]; }
    // Where the next card put on the pile lies.
    void next_slot(i32 *x_out, i32 *y_out) const;
    // Where the top card lies once it has come to rest (a card flying to the pile
    // is drawn elsewhere on its way); the first place when the pile is empty.
    void top_slot(i32 *x_out, i32 *y_out) const;

    void hide();
    void show();

    // A child "card_list" under the parent with one "card" per card, top first. The
    // pile ends empty: its cards are deleted.
    void save(const DataNode *parent, DataTree *tree);
    // Deletes the cards, then builds the pile from such a record, bottom first. A
    // value that is no card refuses the record (empty pile, false).
    bool resume(const DataNode *node);

    void on_button_down(int button) override;

    i32 visible_cards;
    i32 visible_opened_cards;
    i32 dx;
    i32 dy;
    i32 x;
    i32 y;
    u32 id; // 2 the stock, 3 the open pile, ...

private:
    u32 _slot(u32 count) const;

    CardManager *_manager;
    Array<CardVisual *> _cards; // bottom first
};
