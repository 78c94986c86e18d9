// A cubic lattice of square struts, 3 x 3 x 3 nodes 9 mm apart, with a diagonal brace on one face.
module lattice() {
    n = 3;
    step = 9;
    w = 1.6;
    span = (n - 1) * step + w;
    union() {
        for (i = [0 : n - 1], j = [0 : n - 1]) {
            translate([i * step, j * step, 0]) cube([w, w, span]);
            translate([i * step, 0, j * step]) cube([w, span, w]);
            translate([0, i * step, j * step]) cube([span, w, w]);
        }
        intersection() {
            cube([span, w, span]);
            translate([w / 2, 0, w / 2]) rotate([0, -45, 0]) translate([-w / 2, 0, 0]) cube([w, w, span * 1.5]);
        }
    }
}
lattice();
