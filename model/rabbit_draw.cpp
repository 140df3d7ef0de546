// A rabbit's drawing: its skinned vertices handed to OpenGL as interleaved client arrays, group by group.
#include "platform/gl.h"
#include "model/rabbit.h"

namespace qv {

void Rabbit::Draw() const {
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glMultMatrixd(orientation.m);
    glScalef(growth, growth, growth);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const GLsizei stride = sizeof(MeshVertex);
    const MeshVertex* first = vertices;
    glVertexPointer(3, GL_FLOAT, stride, first ? &first->position : nullptr);
    glNormalPointer(GL_FLOAT, stride, first ? &first->normal : nullptr);
    glTexCoordPointer(2, GL_FLOAT, stride, first ? &first->s : nullptr);
    for (int g = 0; g < groupCount; ++g) DrawGroup(g);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopMatrix();
}

void Rabbit::DrawGroup(int group) const {
    if (group < 0 || group >= groupCount) return;
    const MeshGroup& g = groups[group];
    bool generate = false;
    if (materials && g.materialIndex >= 0 && g.materialIndex < materialCount) {
        const RabbitMaterial& m = materials[g.materialIndex];
        generate = (m.mode & 0x80) != 0;
        if (generate) {
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
        }
        glBindTexture(GL_TEXTURE_2D, m.texture);
    }
    if (g.triangleCount) {
        glDrawElements(GL_TRIANGLES, 3 * g.triangleCount, GL_UNSIGNED_SHORT, indices + g.firstIndex);
    }
    if (generate) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
}

}  // namespace qv
