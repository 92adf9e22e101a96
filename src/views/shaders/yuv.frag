#version 440

// YUV 4:2:0 planes to RGB, as libswscale converts them (see YuvToRgb) and as
// its picture would look shown as a texture: the chroma is sampled as if each
// chroma sample covered its 2x2 luma samples and that full-size picture were
// filtered bilinearly. One picture pixel per screen pixel shows the very
// levels of that conversion. Built once for separate U and V planes, and once
// with INTERLEAVED_CHROMA for NV12's one plane of U and V pairs.

layout(location = 0) in vec2 pictureCoord;

layout(location = 0) out vec4 fragColor;

// See YuvToRgb: the levels of R, G and B for each level of U and V away from
// 128, and the scale and offset of Y.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    vec4 fromU;
    vec4 fromV;
    vec2 luma;
    // Picture width and height over two: chroma samples the picture spans.
    vec2 chromaAcrossPicture;
    // The chroma planes' width and height, rounded up for odd pictures.
    vec2 chromaPlaneSize;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D yPlane;
#ifdef INTERLEAVED_CHROMA
layout(binding = 2) uniform sampler2D uvPlane;

vec2 chromaAt(vec2 coord)
{
    return texture(uvPlane, coord).rg;
}
#else
layout(binding = 2) uniform sampler2D uPlane;
layout(binding = 3) uniform sampler2D vPlane;

vec2 chromaAt(vec2 coord)
{
    return vec2(texture(uPlane, coord).r, texture(vPlane, coord).r);
}
#endif

// Between the centres of two chroma samples, the first holds for a quarter
// of the way, the second for the last quarter, and the half between them
// blends: that is where the two luma samples at the boundary lie.
vec2 chromaCoord(vec2 coord)
{
    vec2 fromFirstCentre = coord * chromaAcrossPicture - 0.5;
    vec2 first = floor(fromFirstCentre);
    vec2 blend = clamp((fromFirstCentre - first - 0.25) * 2.0, 0.0, 1.0);
    return (first + blend + 0.5) / chromaPlaneSize;
}

// Samples read back as levels can be a hair below a whole level, which must
// not drop a level when the fraction is dropped.
const float belowWholeLevel = 0.001;

void main()
{
    float y = texture(yPlane, pictureCoord).r * 255.0;
    vec2 uv = chromaAt(chromaCoord(pictureCoord)) * 255.0 - 128.0;
    float lumaLevels = floor(y * luma.x + luma.y + belowWholeLevel);
    vec3 levels = lumaLevels + floor(fromU.rgb * uv.x + belowWholeLevel) + floor(fromV.rgb * uv.y + belowWholeLevel);
    fragColor = vec4(clamp(levels / 255.0, 0.0, 1.0), 1.0) * qt_Opacity;
}
