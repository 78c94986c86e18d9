// Raised lettering on a thin base plate: many small curved contours, counters inside letters.
union() {
    translate([-2, -2, 0]) cube([62, 16, 1.2]);
    linear_extrude(height = 4)
        text("Quarn 3D", size = 11, font = "DejaVu Sans:style=Bold", $fn = 16);
}
