// An off-screen view with one molecule, for the view's tests and benchmark.
#pragma once

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"

struct ViewScene {
    _glx* glx = nullptr;
    MolEntityPools* pools = nullptr;
    _Molecule* molecule = nullptr;
    _MoleculeView* view = nullptr;
    WindowRef window = nullptr;  // the window of a window view (openInWindow)
    bool borrowed = false;

    // 0 when the view and an empty molecule were made: an off-screen view
    // without a depth buffer (kGLXOffscreenView, as the goldens are drawn).
    int open(int width, int height) { return make(width, height, false); }
    // The same in a window of its own, as the views of windows draw (a
    // window context with a depth buffer, headless on OSMesa).
    int openInWindow(int width, int height) { return make(width, height, true); }

    int make(int width, int height, bool inWindow) {
        SetMainPreferenceDefaults();
        gMolLabelPrefs.fontNumber = 0;
        Rect rect = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        if (inWindow) {
            const Rect bounds = {40, 40, static_cast<int16_t>(40 + height), static_cast<int16_t>(40 + width)};
            if (CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window) != noErr) return -1;
            gHardwareWarningShown = 1;  // the software renderer's note is not this scene's
        }
        if (SetupOpenGL(window, &glx, &rect, inWindow ? kGLXWindowView : kGLXOffscreenView) != 0) return -1;
        glx->pools = initMolEntityPools();
        if (!glx->pools) return -1;
        pools = glx->pools;
        if (makeMolecule() != 0) return -1;
        glx->renderProcs = OpenGLStandardRenderProcs;
        glx->scale = 1.6f;  // small molecules fill the view
        glx->redrawProc = OGLDrawModel;
        SetGLXBackgroundColor(glx, &colorSettings.entries[kColorFirstBackground + 1]);
        return 0;
    }

    // An empty molecule in a view made elsewhere (a window's view); close
    // then frees only the molecule.
    int attach(_glx* existing) {
        glx = existing;
        pools = glx->pools;
        borrowed = true;
        if (makeMolecule() != 0) return -1;
        glx->scale = 1.6f;
        return 0;
    }

    // An empty molecule shown as the view's current one.
    int makeMolecule() {
        if (addMolecule(&molecule, pools) != 0 || initMolecule(molecule, 1) != 0) return -1;
        if (addMoleculeView(&view, pools) != 0 || initMoleculeView(view, pools) != 0) return -1;
        view->molecule = molecule;
        view->glx = glx;
        view->shown = 1;
        molecule->view = view;
        glx->current = view;
        return 0;
    }

    void close() {
        if (borrowed) {
            if (view) freeMoleculeView(&view, pools);
            if (molecule) freeMolecule(molecule, pools);
            if (glx) glx->current = nullptr;
            molecule = nullptr;
            glx = nullptr;
            return;
        }
        if (molecule) freeMolecule(molecule, pools);
        molecule = nullptr;
        // The off-screen buffer belongs to whoever made the view.
        GWorldPtr world = glx ? glx->offscreenWorld : nullptr;
        TeardownGLXViewGLX(glx);
        DisposeGWorld(world);
        if (window) DisposeWindow(window);
        window = nullptr;
        glx = nullptr;
    }

    // Reads "atom Z x y z" and "bond i j order" lines; false on a bad file.
    bool load(const std::string& path, int model) {
        std::ifstream in(path);
        if (!in) return false;
        std::vector<_Center*> atoms;
        std::string line;
        struct Bond {
            int i, j, order;
        };
        std::vector<Bond> bonds;
        std::vector<int> degree;
        std::vector<std::vector<double>> positions;
        std::vector<int> elements;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            if (kind == "atom") {
                int z;
                double x, y, zc;
                if (!(fields >> z >> x >> y >> zc)) return false;
                elements.push_back(z);
                positions.push_back({x, y, zc});
            } else if (kind == "bond") {
                Bond b;
                if (!(fields >> b.i >> b.j >> b.order)) return false;
                bonds.push_back(b);
            }
        }
        degree.assign(elements.size(), 0);
        for (const Bond& b : bonds) ++degree[b.i], ++degree[b.j];
        for (size_t k = 0; k < elements.size(); ++k) {
            int geometry = degree[k] <= 1 ? kGeometryTerminal : (degree[k] == 2 ? kGeometryLinear : kGeometryTetrahedral);
            atoms.push_back(insertAtom(molecule, nullptr, elements[k], geometry, 0, positions[k][0], positions[k][1],
                                       positions[k][2]));
            if (!atoms.back()) return false;
        }
        for (const Bond& b : bonds)
            if (!insertLink(molecule, atoms[b.i], atoms[b.j], b.order)) return false;
        setModel(model);
        return true;
    }

    // The "fv" (free valence) and "res" (peptide: n ca o c amino secondary
    // chain, atom indices) lines of a file read by load(); the number of
    // peptides made, or -1 on a bad line.
    int loadPeptides(const std::string& path) {
        std::ifstream in(path);
        _Molecule* m = molecule;
        std::string line;
        int capacity = 0;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string kind;
            f >> kind;
            if (kind == "fv") {
                int i;
                if (!(f >> i) || i < 0 || i >= m->main->centreCount) return -1;
                m->main->centres[i]->flags |= kCenterFreeValence;
            } else if (kind == "res") {
                int ids[4], amino, secondary, chain;
                if (!(f >> ids[0] >> ids[1] >> ids[2] >> ids[3] >> amino >> secondary >> chain)) return -1;
                for (int id : ids)
                    if (id < 0 || id >= m->main->centreCount) return -1;
                auto* residue = static_cast<_resRec*>(takeRecord(&m->residuePool, kResiduesPerBlock, sizeof(_resRec)));
                auto* peptide =
                    static_cast<_PeptideRec*>(takeRecord(&m->peptidePool, kPeptidesPerBlock, sizeof(_PeptideRec)));
                if (!residue || !peptide) return -1;
                residue->secondary = secondary;
                residue->kind = kResiduePeptide;
                peptide->residue = residue;
                _Center** atoms = m->main->centres;
                peptide->n = atoms[ids[0]], peptide->ca = atoms[ids[1]];
                peptide->o = atoms[ids[2]], peptide->c = atoms[ids[3]];
                peptide->aminoAcid = amino;
                // Chain walks go through the backbone atoms' residues.
                residue->record = peptide, residue->molecule = m;
                for (_Center* atom : {peptide->n, peptide->ca, peptide->o, peptide->c}) atom->residue = residue;
                if (m->peptideCount == capacity) {
                    capacity += 64;
                    m->peptides = static_cast<_PeptideRec**>(std::realloc(m->peptides, capacity * sizeof(void*)));
                    m->residues = static_cast<_resRec**>(std::realloc(m->residues, capacity * sizeof(void*)));
                    m->peptideCapacity = m->residueCapacity = capacity;
                }
                m->peptides[m->peptideCount++] = peptide;
                m->residues[m->residueCount++] = residue;
            }
        }
        return m->peptideCount;
    }

    void setModel(int model) {
        molecule->main->model = model;
        for (int32_t i = 0; i < molecule->main->centreCount; ++i) molecule->main->centres[i]->model = -1;
        settle();
    }

    // Orients bonds, bounds the molecule and marks it for a new choice of
    // procedures.
    void settle() {
        verifyFragments(molecule);
        orientLinks(molecule->main);
        RecalcBoundingSphere(molecule);
        encompassingSphere(molecule);
        setNearAndFar(molecule, glx);
        molecule->main->changed = 1;
    }

    // The molecule's model-view and projection matrices and the viewport,
    // for gluProject and gluUnProject (GL y up).
    void matrices(GLdouble modelView[16], GLdouble projection[16], GLint viewport[4]) {
        aglSetCurrentContext(glx->aglContext);
        resetProjection(glx);
        GLXApplyTransforms(glx, molecule);
        viewport[0] = viewport[1] = 0;
        viewport[2] = glx->width;
        viewport[3] = glx->height;
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glx->oglProcs.loadIdentityMatrix(glx);
    }

    void draw() {
        glx->redrawProc(glx);
        glFinish();
    }

    // The frame: the off-screen buffer, or the window's port (where a
    // window context's frame lands).
    const uint8_t* pixels(int32_t* rowBytes) const {
        if (window) {
            const PixMap* port = GetPortBitMapForCopyBits(GetWindowPort(window));
            *rowBytes = port->rowBytes;
            return port->baseAddr;
        }
        PixMapHandle pm = GetGWorldPixMap(glx->offscreenWorld);
        *rowBytes = GetPixRowBytes(pm);
        return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    }

    // Draws a frame and counts the pixels (red, green, blue) that pass.
    template <typename Test>
    int count(Test test) {
        draw();
        int32_t rowBytes = 0;
        const uint8_t* p = pixels(&rowBytes);
        int n = 0;
        for (int y = 0; y < glx->height; ++y)
            for (int x = 0; x < glx->width; ++x) {
                const uint8_t* q = p + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4;
                if (test(q[0], q[1], q[2])) ++n;
            }
        return n;
    }
    // Pixels that differ from a black background.
    int drawnPixels() {
        return count([](int r, int g, int b) { return r > 8 || g > 8 || b > 8; });
    }
    // Pixels within `tolerance` a channel of a colour.
    int pixelsNear(int r, int g, int b, int tolerance) {
        return count([=](int pr, int pg, int pb) {
            return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
        });
    }
};
