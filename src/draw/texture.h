// Texture nodes: surfaces with lazily made GL textures, drawn as textured quads.
//
// A node's surface is the master copy; its GL texture is a snapshot made at the first draw that
// draws something, and dropped by textures_release_all (after every video mode change) or
// texture_node_unload. Creating a node makes no GL call, so nodes may exist before any context.
#pragma once
#include <SDL.h>
#include <cstdint>

struct TextureNode {
    TextureNode* next;       // following node of texture_nodes; null at the end
    SDL_Surface* surface;    // the master image, owned by the node
    std::uint32_t texture;   // GL texture name; 0 while the node has none
    std::uint16_t tex_width; // size of the GL texture, set when it is made
    std::uint16_t tex_height;
};

// Every node, newest first.
extern TextureNode* texture_nodes;

// Packs two 16-bit values into one word: the first in the low half, the second in the high half.
constexpr std::uint32_t pack_pair(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
}

// The side of the power-of-two texture for a surface side: 2, 4, ..., 16384, then 32768.
std::uint16_t texture_side(std::uint16_t side);

// What one texture_draw call does, decided without GL: whether it draws, and the quad.
// The source edges are in surface pixels and are not wrapped: a source that starts left of or above
// the surface is not clipped and keeps its negative edge.
struct QuadPlan {
    bool draws;               // false for the early exits (no texture is made then)
    std::int16_t vertices[8]; // (x, y) of the four corners: top-left, top-right, bottom-right, bottom-left
    std::int16_t src_left;    // sx
    std::int16_t src_top;     // sy
    std::int32_t src_right;   // xe: right source edge after clipping
    std::int32_t src_bottom;  // ye: bottom source edge after clipping
};
// Positions in the packed words are signed, sizes unsigned. Only the right and bottom edges are
// clipped to the surface, shrinking the destination in proportion (rounding down).
QuadPlan texture_plan(std::int32_t surface_width, std::int32_t surface_height, std::uint32_t src_pos,
                      std::uint32_t src_size, std::uint32_t dst_pos, std::uint32_t dst_size);
// The (s, t) texture coordinates of the plan's four corners, in the order of its vertices, for a
// texture of the given size (the texture's, not the surface's).
void texture_plan_coords(const QuadPlan& plan, std::uint16_t tex_width, std::uint16_t tex_height, float coords[8]);

// Registers a surface (the node owns it from now on) at the head of texture_nodes. Makes no GL
// call. Ends the program through fatal_error when the node cannot be allocated.
TextureNode* texture_node_new(SDL_Surface* surface);
// Draws the source rectangle of the node's surface into the destination rectangle as one quad,
// making the node's texture first if it has none. Needs the drawing state of video_set_mode.
// Sets no colour: the quad is tinted by the current GL colour. A surface whose texture could not
// exist (a side above 32768 or above GL_MAX_TEXTURE_SIZE once rounded up) or a staging surface that
// cannot be allocated ends the program through fatal_error at the first draw that would upload it.
void texture_draw(TextureNode* node, std::uint32_t src_pos, std::uint32_t src_size, std::uint32_t dst_pos,
                  std::uint32_t dst_size);
// Gives up the GL texture of every node (one glDeleteTextures call); surfaces stay.
void textures_release_all();
// Deletes the node's texture if it has one; returns its surface, which the node still owns.
SDL_Surface* texture_node_unload(TextureNode* node);
// Deletes the texture, frees the surface, unlinks and frees the node. The node must be in the list.
void texture_node_free(TextureNode* node);
