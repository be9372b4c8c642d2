// Texture nodes: surfaces with lazily made GL textures, drawn as textured quads.
#pragma once
#include <SDL.h>
#include <cstdint>

struct TextureNode {
    TextureNode* next;        // following node of texture_nodes; null at the end
    SDL_Surface* surface;     // the master image, owned by the node
    std::uint32_t texture;    // GL texture name; 0 while the node has none
    std::uint16_t tex_width;  // size of the GL texture, set when it is made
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
struct QuadPlan {
    bool draws;               // false for the early exits (no texture is made then)
    std::int16_t vertices[8]; // (x, y) of the four corners: top-left, top-right, bottom-right, bottom-left
    std::uint16_t src_right;  // xe: right source edge after clipping
    std::uint16_t src_bottom; // ye: bottom source edge after clipping
};
QuadPlan texture_plan(std::uint16_t surface_width, std::uint16_t surface_height, std::uint32_t src_pos,
                      std::uint32_t src_size, std::uint32_t dst_pos, std::uint32_t dst_size);

// Registers a surface (the node owns it from now on). Makes no GL call.
TextureNode* texture_node_new(SDL_Surface* surface);
// Draws the source rectangle of the node's surface into the destination rectangle as one quad,
// making the node's texture first if it has none. Needs the drawing state of video_set_mode.
void texture_draw(TextureNode* node, std::uint32_t src_pos, std::uint32_t src_size, std::uint32_t dst_pos,
                  std::uint32_t dst_size);
// Gives up the GL texture of every node (one glDeleteTextures call).
void textures_release_all();
// Deletes the node's texture if it has one; returns its surface, which the node still owns.
SDL_Surface* texture_node_unload(TextureNode* node);
// Deletes the texture, frees the surface, unlinks and frees the node.
void texture_node_free(TextureNode* node);
