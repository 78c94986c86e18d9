// A chamfered plate with five ribs and a rail that touches the ribs' tops along their edges: the
// rail and each rib meet in edges shared by four facets.
union() {
    hull() {
        translate([1, 1, 0]) cube([58, 38, 4]);
        translate([0, 0, 1]) cube([60, 40, 2]);
    }
    for (i = [0 : 4])
        translate([6 + i * 11, 4, 4]) cube([0.8 + i * 0.1, 32, 12]);
    translate([3, 18, 4]) cube([54, 1.2, 12]);
    hull() {
        translate([3, 2, 16]) cube([54, 2, 2]);
        translate([4, 2, 18]) cube([52, 2, 1]);
    }
}
