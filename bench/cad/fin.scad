// A fin standing flush with its base's side, with a lip hanging past that side at its top: the fin's
// side at x = 0 and the base's are one face.
union() {
    cube([12, 6, 2]);
    translate([0, 0, 2]) cube([0.6, 6, 10]);
    translate([-0.6, 0, 10]) cube([0.6, 6, 2]);
}
