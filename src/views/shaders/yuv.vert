#version 440

layout(location = 0) in vec4 qt_VertexPosition;
layout(location = 1) in vec2 qt_VertexTexCoord;

layout(location = 0) out vec2 pictureCoord;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    vec4 fromU;
    vec4 fromV;
    vec2 luma;
    vec2 chromaAcrossPicture;
    vec2 chromaPlaneSize;
    float qt_Opacity;
};

out gl_PerVertex { vec4 gl_Position; };

void main()
{
    pictureCoord = qt_VertexTexCoord;
    gl_Position = qt_Matrix * qt_VertexPosition;
}
